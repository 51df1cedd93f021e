// An operator with no right operand.
var a = 1 +* 2 // expect error: Error at '*': Expected expression.
