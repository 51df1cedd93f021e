System.print((-123).abs) // expect: 123
System.print(1.5.abs) // expect: 1.5
System.print((-0).abs) // expect: 0
System.print(1.5.ceil) // expect: 2
System.print((-3.2).ceil) // expect: -3
System.print(1.5.floor) // expect: 1
System.print((-3.2).floor) // expect: -4
System.print(2.5.round) // expect: 3
System.print((-2.5).round) // expect: -3
System.print(12.3.round) // expect: 12
System.print((-0.123).round) // expect: -0
System.print(12.7.truncate) // expect: 12
System.print((-12.7).truncate) // expect: -12
System.print(12.25.fraction) // expect: 0.25
System.print((-12.25).fraction) // expect: -0.25
System.print(123.fraction) // expect: 0
System.print(16.sqrt) // expect: 4
System.print(2.sqrt) // expect: 1.4142135623731
System.print(27.cbrt) // expect: 3
System.print((-8).cbrt) // expect: -2
System.print(0.cos) // expect: 1
System.print(0.sin) // expect: 0
System.print(0.tan) // expect: 0
System.print((Num.pi / 2).sin) // expect: 1
System.print(Num.pi.cos) // expect: -1
System.print(1.acos) // expect: 0
System.print(1.asin) // expect: 1.5707963267949
System.print(1.atan) // expect: 0.78539816339745
System.print(0.atan(-1)) // expect: 3.1415926535898
System.print(1.atan(1)) // expect: 0.78539816339745
System.print((-1).atan(0)) // expect: -1.5707963267949
System.print(1.exp) // expect: 2.718281828459
System.print(0.exp) // expect: 1
System.print(1.log) // expect: 0
System.print(1.exp.log) // expect: 1
System.print(0.log) // expect: -infinity
System.print(8.log2) // expect: 3
System.print(2.pow(10)) // expect: 1024
System.print(4.pow(0.5)) // expect: 2
System.print(2.pow(-1)) // expect: 0.5
System.print(0.pow(0)) // expect: 1
System.print(5.sign) // expect: 1
System.print((-5).sign) // expect: -1
System.print(0.sign) // expect: 0
System.print(3.min(4)) // expect: 3
System.print(3.max(4)) // expect: 4
System.print((-1).min(-2)) // expect: -2
System.print(4.clamp(0, 10)) // expect: 4
System.print(11.clamp(0, 10)) // expect: 10
System.print((-1).clamp(0, 10)) // expect: 0
System.print(2.isInteger) // expect: true
System.print(2.3.isInteger) // expect: false
System.print((1 / 0).isInteger) // expect: false
System.print((0 / 0).isInteger) // expect: false
System.print(1e300.isInteger) // expect: true
System.print((1 / 0).isInfinity) // expect: true
System.print((-1 / 0).isInfinity) // expect: true
System.print(99999.isInfinity) // expect: false
System.print((0 / 0).isNan) // expect: true
System.print(1.isNan) // expect: false
System.print((1 / 0).isNan) // expect: false
System.print(-Num.pi) // expect: -3.1415926535898
