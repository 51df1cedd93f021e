// Looking up keys that are absent from maps of consecutive number keys, and -0 as the key 0. The same
// probes run on a fresh map and on one that has held a string key; both must answer alike.
var big = 2.pow(52)
var probes = [0.5, -1, 2.5, 3.5, 4, 1e300, -1e300, Num.infinity, -Num.infinity, Num.nan, big, -big, "1", null,
  true, 1..2, Num]
for (padded in [false, true]) {
  var m = {}
  if (padded) m["pad"] = 0
  for (k in 1..3) m[k] = k * 10
  if (padded) m.remove("pad")
  var found = probes.where {|p| m[p] != null || m.containsKey(p) || m.remove(p) != null }.toList
  System.print("%(found) %(m.count) %(m[1]) %(m[3])")
}
// expect: [] 3 10 30
// expect: [] 3 10 30

// An empty map answers every probe with null.
var empty = {}
System.print(probes.where {|p| empty[p] != null || empty.containsKey(p) || empty.remove(p) != null }.count)
// expect: 0

// Keys at the ends of the exactly representable integers, as the first key and counting on from it. Past
// 2^52 a sum may round to a neighbouring integer (2^52 + 0.5 is 2^52; 2^53 + 1 is 2^53), and the map
// must see the rounded number.
for (first in [big, -big, 2.pow(53), -2.pow(53) + 1]) {
  var m = {}
  for (i in 0..2) m[first + i] = i
  System.print([m[first], m[first + 1], m[first + 2], m[first - 1], m[first + 3], m[first + 0.5], m.count])
}
// expect: [0, 1, 2, null, null, 0, 3]
// expect: [0, 1, 2, null, null, null, 3]
// expect: [1, 1, 2, null, null, 1, 2]
// expect: [0, 1, 2, null, null, 1, 3]

// -0 and 0 are the same key; a key keeps the form it was first stored with.
var cases = [
  ["-0 first",  [-0, 0, 1]],
  ["0 first",   [0, -0, 1]],
  ["-0 next",   [-1, -0, 0, 1]],
  ["-0 after a string", ["s", -0, 0, 1]],
]
for (c in cases) {
  var m = {}
  var i = 0
  for (k in c[1]) {
    m[k] = i
    i = i + 1
  }
  var looked = [m[0], m[-0], m.containsKey(0), m.containsKey(-0)]
  var removed = m.remove(0)
  System.print("%(c[0]): %(m.count + 1) %(looked) %(removed) %(m.containsKey(-0)) %(m.keys.toList)")
}
// expect: -0 first: 2 [1, 1, true, true] 1 false [1]
// expect: 0 first: 2 [1, 1, true, true] 1 false [1]
// expect: -0 next: 3 [2, 2, true, true] 2 false [-1, 1]
// expect: -0 after a string: 3 [2, 2, true, true] 2 false [s, 1]
var negZero = {}
negZero[-0] = "a"
negZero[0] = "b"
System.print(negZero) // expect: {-0: b}
