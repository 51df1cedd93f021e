// Large strings and lists are ordinary values.
var s = "abcdefghij" * 1000
System.print(s.count) // expect: 10000
for (i in 1..7) s = s + s
System.print(s.bytes.count) // expect: 1280000
System.print(s[1279999]) // expect: j
System.print(s.indexOf("ja")) // expect: 9

var list = List.filled(1000000, 7)
System.print(list.count) // expect: 1000000
System.print(list[-1]) // expect: 7
for (i in 0...1000) list.add(i)
System.print(list.count) // expect: 1001000
System.print(list[-1]) // expect: 999

var map = {}
for (i in 0...100000) map[i] = i * 2
System.print(map.count) // expect: 100000
System.print(map[99999]) // expect: 199998
