// Removing from a map of consecutive number keys, using it as a queue, and clearing it.

// Removals at the front, back and middle, then lookups, iteration and inserts.
var m = {}
for (k in 0..9) m[k] = k * k
var removed = [m.remove(0), m.remove(9), m.remove(5), m.remove(5), m.remove(10), m.remove(-1)]
System.print(removed) // expect: [0, 81, 25, null, null, null]
System.print([m[0], m[1], m[4], m[5], m[6], m[8], m[9], m.count]) // expect: [null, 1, 16, null, 36, 64, null, 7]
System.print(m) // expect: {1: 1, 2: 4, 3: 9, 4: 16, 6: 36, 7: 49, 8: 64}
m[9] = "nine"  // the last key again: still the end of the order
m[10] = "ten"
m[0] = "zero"  // the first key again: moves to the end
System.print(m) // expect: {1: 1, 2: 4, 3: 9, 4: 16, 6: 36, 7: 49, 8: 64, 9: nine, 10: ten, 0: zero}
for (k in [1, 2, 3, 4, 6, 7, 8, 9, 10]) m.remove(k)
System.print(m) // expect: {0: zero}
// Emptied by removals, the map starts afresh at any key.
m.remove(0)
System.print([m.count, m[0], m.keys.toList]) // expect: [0, null, []]
m[-3] = "a"
m[-2] = "b"
m["s"] = "c"
m[-1] = "d"
System.print([m[-3], m[-2], m["s"], m[-1], m.count]) // expect: [a, b, c, d, 4]

// A queue: append at the back, remove at the front. Its entries must not pile up; the position of the
// first live entry, which is where iteration starts, shows how many removed ones are still kept.
// The second queue also loses an entry from its middle once, which the map must survive.
for (middle in [false, true]) {
  var q = {}
  var head = 0
  var tail = 0
  var sum = 0
  var maxStart = 0
  var missing = null
  for (i in 1..1000000) {
    q[tail] = tail
    tail = tail + 1
    if (tail - head > 5) {
      var v = q.remove(head)
      if (v != null) sum = sum + v
      head = head + 1
    }
    if (middle && i == 500000) {
      missing = tail - 3
      q.remove(missing)
    }
    if (i % 1000 == 0) {
      var start = q.iterate(null)
      if (start > maxStart) maxStart = start
    }
  }
  var expectSum = (head - 1) * head / 2 - (missing == null ? 0 : missing)
  var intact = (head...tail).all {|k| k == missing ? !q.containsKey(k) : q[k] == k }
  System.print([sum == expectSum, intact, q.count, maxStart < 64])
}
// expect: [true, true, 5, true]
// expect: [true, true, 5, true]

// Clearing empties the map for any reuse.
var c = {}
for (k in 0..99) c[k] = k
c.clear()
System.print([c.count, c[0], c[99], c.containsKey(50), c.keys.toList]) // expect: [0, null, null, false, []]
for (k in 5..7) c[k] = k
System.print(c) // expect: {5: 5, 6: 6, 7: 7}
c["x"] = 1
c.clear()
for (k in 1..3) c[k] = -k
c[0] = 0
System.print(c) // expect: {1: -1, 2: -2, 3: -3, 0: 0}
