// Numbers print with up to 14 significant digits, like C's "%.14g".
System.print(12345678901234) // expect: 12345678901234
System.print(123456789012346) // expect: 1.2345678901235e+14
System.print(100000000000000) // expect: 1e+14
System.print(1e100) // expect: 1e+100
System.print(1e-7) // expect: 1e-07
System.print(0.1 + 0.2) // expect: 0.3
System.print(1 / 3) // expect: 0.33333333333333
System.print(2 / 3) // expect: 0.66666666666667
System.print(-1 / 3) // expect: -0.33333333333333
System.print(Num.pi) // expect: 3.1415926535898
System.print(Num.largest) // expect: 1.7976931348623e+308
System.print(Num.smallest) // expect: 2.2250738585072e-308
System.print(2.5e-3.toString == "0.0025") // expect: true
System.print((-0).toString) // expect: -0

// Infinities and NaN.
System.print(1 / 0) // expect: infinity
System.print(-1 / 0) // expect: -infinity
System.print(0 / 0) // expect: nan
System.print(-(0 / 0)) // expect: nan
System.print((-1).sqrt) // expect: nan
System.print(Num.infinity) // expect: infinity
System.print(-Num.infinity) // expect: -infinity
System.print(Num.nan) // expect: nan
System.print("%(1 / 0) %(0 / 0)") // expect: infinity nan
System.print([1 / 0, -1 / 0]) // expect: [infinity, -infinity]

// More edges of the 14-digit format.
System.print(99999999999999) // expect: 99999999999999
System.print(999999999999999) // expect: 1e+15
System.print(1e21) // expect: 1e+21
System.print(123456.789) // expect: 123456.789
System.print(100 / 3) // expect: 33.333333333333
System.print(-1e-300) // expect: -1e-300
System.print(Num.smallest / 2.pow(52)) // expect: 4.9406564584125e-324
System.print(9007199254740993) // expect: 9.007199254741e+15
System.print(0.1) // expect: 0.1
System.print(12.toString + "!") // expect: 12!
