// for-in calls iterate(_) until it returns false or null, and iteratorValue(_) for each element.
class Linked {
  construct new(items) { _items = items }
  // Iterators may be any value; here they are lists of [index, item].
  iterate(it) {
    var next = it == null ? 0 : it[0] + 1
    if (next >= _items.count) return null
    return [next, _items[next]]
  }
  iteratorValue(it) { it[1] }
}
for (x in Linked.new(["a", "b", "c"])) System.print(x)
// expect: a
// expect: b
// expect: c
for (x in Linked.new([])) System.print("never")

// The loop reads the list's count on every step, so elements added during the loop are visited.
var grow = [1, 2, 3]
for (x in grow) {
  if (x == 1) grow.add(4)
  System.print(x)
}
// expect: 1
// expect: 2
// expect: 3
// expect: 4

// The protocol methods can be called directly.
var list = ["x", "y"]
var it = list.iterate(null)
while (it) {
  System.print(list.iteratorValue(it))
  it = list.iterate(it)
}
// expect: x
// expect: y

// An assignment is an expression, usable in a while condition.
var queue = [3, 2, 1]
var item
while ((item = queue.count > 0 ? queue.removeAt(0) : null) != null) System.print("item %(item)")
// expect: item 3
// expect: item 2
// expect: item 1

// A return inside a loop inside a function leaves both.
var find = Fn.new {|items, wanted|
  for (i in 0...items.count) {
    if (items[i] == wanted) return i
  }
  return -1
}
System.print(find.call(["a", "b", "c"], "c")) // expect: 2
System.print(find.call(["a"], "z")) // expect: -1

// Iterating a non-sequence is a method-not-found error.
for (x in 123) System.print(x) // expect runtime error: Num does not implement 'iterate(_)'.
