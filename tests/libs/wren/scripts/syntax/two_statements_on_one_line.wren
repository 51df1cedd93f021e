// A statement must end at a newline.
var a = 1 var b = 2 // expect error
