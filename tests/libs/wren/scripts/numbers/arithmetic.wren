System.print(1 + 2) // expect: 3
System.print(5 - 7) // expect: -2
System.print(6 * 7) // expect: 42
System.print(7 / 2) // expect: 3.5
System.print(2 + 3 * 4) // expect: 14
System.print((2 + 3) * 4) // expect: 20
System.print(10 - 2 - 3) // expect: 5
System.print(64 / 4 / 2) // expect: 8
System.print(-3 * -3) // expect: 9
System.print(--3) // expect: 3

// % is the floating-point remainder and takes the sign of the dividend.
System.print(5 % 3) // expect: 2
System.print(-5 % 3) // expect: -2
System.print(5 % -3) // expect: 2
System.print(5.5 % 2) // expect: 1.5
System.print(6 % 3) // expect: 0
System.print(2 * 3 % 4) // expect: 2

// Infinity and NaN follow IEEE 754.
System.print(1 / 0 - 1 / 0) // expect: nan
System.print(1e308 * 10) // expect: infinity
System.print(0 * -1) // expect: -0

// Comparisons.
System.print(1 < 2) // expect: true
System.print(2 < 2) // expect: false
System.print(2 <= 2) // expect: true
System.print(3 > 2) // expect: true
System.print(2 >= 3) // expect: false
System.print(1 == 1.0) // expect: true
System.print(1 != 1) // expect: false
System.print(0 == -0) // expect: true
System.print(Num.nan == Num.nan) // expect: false
System.print(Num.nan != Num.nan) // expect: true
System.print(0 / 0 < 1) // expect: false
System.print(1 == "1") // expect: false
System.print(1 != "1") // expect: true
