System.print(123) // expect: 123
System.print(0) // expect: 0
System.print(-0) // expect: -0
System.print(1.5) // expect: 1.5
System.print(1.0) // expect: 1
System.print(-12.34) // expect: -12.34
System.print(0.0001) // expect: 0.0001

// Hex literals, either case.
System.print(0xff) // expect: 255
System.print(0xDEADBEEF) // expect: 3735928559
System.print(0x0) // expect: 0
System.print(-0x10) // expect: -16

// Scientific notation, with an optional sign on the exponent.
System.print(1e3) // expect: 1000
System.print(2.5e-3) // expect: 0.0025
System.print(2e+2) // expect: 200
System.print(1.5e1) // expect: 15

// A minus sign is an operator, so it binds looser than a method call.
System.print(-5.abs) // expect: -5
System.print((-5).abs) // expect: 5

// Large hex literals are exact doubles.
System.print(0x7fffffff) // expect: 2147483647
System.print(0xFFFFFFFFFFFF == 281474976710655) // expect: true
// A range right after a number is not a decimal point.
System.print((1..2).toList) // expect: [1, 2]
