// A literal outside the range of a double is a compile error.
var big = 1e999 // expect error
