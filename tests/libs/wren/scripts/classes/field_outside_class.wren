_field = 1 // expect error
