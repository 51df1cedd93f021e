// Number keys: integers, fractions, negatives, infinities, and many of them.
var map = {}
for (i in -500..500) map[i] = i * i
System.print(map.count) // expect: 1001
System.print(map[-500]) // expect: 250000
System.print(map[0]) // expect: 0
System.print(map[499]) // expect: 249001
System.print(map[500.5]) // expect: null
map[0.25] = "quarter"
map[1 / 0] = "inf"
map[-1 / 0] = "-inf"
System.print(map[1 / 4]) // expect: quarter
System.print(map[Num.infinity]) // expect: inf
System.print(map[-Num.infinity]) // expect: -inf
for (i in -500..500) map.remove(i)
System.print(map.count) // expect: 3
System.print(map.keys.toList) // expect: [0.25, infinity, -infinity]
// Removed keys can be inserted again.
for (i in 0...100) map[i] = i
System.print(map.count) // expect: 103
System.print(map[99]) // expect: 99
