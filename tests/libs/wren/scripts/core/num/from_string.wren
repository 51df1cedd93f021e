System.print(Num.fromString("123")) // expect: 123
System.print(Num.fromString("-123")) // expect: -123
System.print(Num.fromString("-0")) // expect: -0
System.print(Num.fromString("12.34")) // expect: 12.34
System.print(Num.fromString("-0.0001")) // expect: -0.0001
System.print(Num.fromString(" 12 ")) // expect: 12
System.print(Num.fromString("1e3")) // expect: 1000
System.print(Num.fromString("test1")) // expect: null
System.print(Num.fromString("")) // expect: null
System.print(Num.fromString("prefix1.2")) // expect: null
System.print(Num.fromString("1.2suffix")) // expect: null
System.print(Num.fromString("1 2")) // expect: null
Num.fromString(123) // expect runtime error: Argument must be a string.
