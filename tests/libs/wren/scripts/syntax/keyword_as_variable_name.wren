var class = 1 // expect error
