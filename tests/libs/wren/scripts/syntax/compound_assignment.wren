// Wren has no compound assignment operators.
var a = 1
a += 1 // expect error
