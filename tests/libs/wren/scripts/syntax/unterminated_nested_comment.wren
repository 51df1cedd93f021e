// expect error line 4
System.print("nope") /* /* nested
*/ still inside the outer comment
never closed