// A string that ends the file right after a percent sign.
// expect error line 3
System.print("a %