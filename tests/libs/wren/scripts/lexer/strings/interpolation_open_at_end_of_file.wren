// An interpolation left open at the end of the file.
// expect error line 3
System.print("a %(1 + "b %(