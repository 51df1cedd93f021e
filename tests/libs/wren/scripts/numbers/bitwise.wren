// Operands become 32-bit unsigned integers; results are unsigned too.
System.print(~0) // expect: 4294967295
System.print(~1) // expect: 4294967294
System.print(~4294967295) // expect: 0
System.print(~1.23) // expect: 4294967294
System.print(12 & 10) // expect: 8
System.print(12 | 10) // expect: 14
System.print(12 ^ 10) // expect: 6
System.print(1 << 4) // expect: 16
System.print(4294967295 << 1) // expect: 4294967294
System.print(256 >> 4) // expect: 16
System.print(4294967295 >> 31) // expect: 1
System.print(0xff00 & 0x0ff0) // expect: 3840

// Precedence: shifts bind tighter than &, & tighter than ^, ^ tighter than |.
System.print(1 | 2 & 3) // expect: 3
System.print(1 | 6 ^ 3) // expect: 5
System.print(1 << 2 & 12) // expect: 4
System.print(1 + 1 << 2) // expect: 8
