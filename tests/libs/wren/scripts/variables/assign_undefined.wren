unknown = 1 // expect error
