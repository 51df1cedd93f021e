var a = 1
var b = 2 ` 3 // expect error
