// Numbers compare by value and work as map keys by value.
var map = {}
map[1] = "one"
map[1.0] = "one again"
map[0] = "zero"
map[0.5] = "half"
System.print(map.count) // expect: 3
System.print(map[1]) // expect: one again
System.print(map[0]) // expect: zero
System.print(map[1 / 2]) // expect: half
System.print(1 == 1) // expect: true
System.print(1.0 == 1) // expect: true
System.print(0.1 + 0.2 == 0.3) // expect: false
System.print(Num.new) // expect runtime error: Num metaclass does not implement 'new'.
