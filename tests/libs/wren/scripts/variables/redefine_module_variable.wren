// Redefinition is detected after the initializer, so the error names its last token.
var a = 1
var a = 2 // expect error: Error at '2': Module variable is already defined.
