// expect error line 3
System.print("ok")
var s = "never closed