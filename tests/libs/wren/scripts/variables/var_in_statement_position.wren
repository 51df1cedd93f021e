// A declaration is not allowed where only a statement is, e.g. as the body of an if.
if (true) var a = 1 // expect error
