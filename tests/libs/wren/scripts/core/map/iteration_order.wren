// Maps iterate in insertion order; keys, values and entries agree.
var map = {}
map["zeta"] = 1
map["alpha"] = 2
map["mid"] = 3
map[10] = 4
map[-5] = 5
map[null] = 6
System.print(map.keys.toList) // expect: [zeta, alpha, mid, 10, -5, null]
System.print(map.values.toList) // expect: [1, 2, 3, 4, 5, 6]
System.print(map) // expect: {zeta: 1, alpha: 2, mid: 3, 10: 4, -5: 5, null: 6}

for (entry in map) System.print("%(entry.key)=%(entry.value)")
// expect: zeta=1
// expect: alpha=2
// expect: mid=3
// expect: 10=4
// expect: -5=5
// expect: null=6

// Overwriting a value keeps the key's position; removing and re-adding moves it to the end.
map["zeta"] = 100
map.remove("alpha")
map["alpha"] = 200
System.print(map.keys.toList) // expect: [zeta, mid, 10, -5, null, alpha]
System.print(map.values.toList) // expect: [100, 3, 4, 5, 6, 200]

// Literal order is insertion order.
System.print({"b": 1, "a": 2, "c": 3}) // expect: {b: 1, a: 2, c: 3}

// Order survives growth and many removals.
var big = {}
for (i in 0...1000) big[i * 7 % 1000] = i
for (i in 0...1000) {
  if (i % 3 != 0) big.remove(i * 7 % 1000)
}
var expected = []
for (i in 0...1000) {
  if (i % 3 == 0) expected.add(i * 7 % 1000)
}
System.print(big.count) // expect: 334
var same = true
var index = 0
for (key in big.keys) {
  if (key != expected[index]) same = false
  index = index + 1
}
System.print(same) // expect: true
System.print(big.values.take(3).toList) // expect: [0, 3, 6]

// MapEntry.
var entry = {"k": "v"}.toList[0]
System.print(entry is MapEntry) // expect: true
System.print(entry.key) // expect: k
System.print(entry.value) // expect: v
System.print(entry) // expect: k:v

// Sequence methods work on maps through their entries.
var scores = {"ann": 3, "bob": 5, "cy": 1}
System.print(scores.map {|e| e.key }.toList) // expect: [ann, bob, cy]
System.print(scores.where {|e| e.value > 2 }.map {|e| e.key }.toList) // expect: [ann, bob]
System.print(scores.count {|e| e.value > 2 }) // expect: 2
System.print(scores.keys.contains("bob")) // expect: true
System.print(scores.values.reduce {|a, b| a + b }) // expect: 9
System.print(scores.keys is Sequence) // expect: true
System.print(scores.keys.count) // expect: 3

// MapEntry can be made directly.
var made = MapEntry.new("key", "value")
System.print([made.key, made.value]) // expect: [key, value]
