// A string that ends the file right after a backslash.
// expect error line 3
System.print("a \