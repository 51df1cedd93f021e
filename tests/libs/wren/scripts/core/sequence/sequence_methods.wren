// A user-defined sequence gets every Sequence method from iterate/iteratorValue.
class Evens is Sequence {
  construct new(limit) { _limit = limit }
  iterate(i) {
    if (i == null) return _limit > 0 ? 0 : false
    return i + 2 < _limit ? i + 2 : false
  }
  iteratorValue(i) { i }
}
var evens = Evens.new(10)
System.print(evens.toList) // expect: [0, 2, 4, 6, 8]
System.print(evens.count) // expect: 5
System.print(evens.count {|x| x > 3 }) // expect: 3
System.print(evens.isEmpty) // expect: false
System.print(Evens.new(0).isEmpty) // expect: true
System.print(evens.contains(4)) // expect: true
System.print(evens.contains(5)) // expect: false
System.print(evens.all {|x| x % 2 == 0 }) // expect: true
System.print(evens.all {|x| x > 0 }) // expect: false
System.print(Evens.new(0).all {|x| false }) // expect: true
System.print(evens.any {|x| x > 6 }) // expect: true
System.print(evens.any {|x| x > 8 }) // expect: false
System.print(Evens.new(0).any {|x| true }) // expect: false
System.print(evens.reduce {|a, b| a + b }) // expect: 20
System.print(evens.reduce(100) {|a, b| a + b }) // expect: 120
System.print(Evens.new(0).reduce(7) {|a, b| a + b }) // expect: 7
System.print(evens.join()) // expect: 02468
System.print(evens.join(", ")) // expect: 0, 2, 4, 6, 8
System.print(Evens.new(0).join(",")) // expect: 
System.print(evens.skip(2).toList) // expect: [4, 6, 8]
System.print(evens.skip(10).toList) // expect: []
System.print(evens.take(2).toList) // expect: [0, 2]
System.print(evens.take(0).toList) // expect: []
System.print(evens.take(10).toList) // expect: [0, 2, 4, 6, 8]
System.print(evens.skip(1).take(2).toList) // expect: [2, 4]

// each calls the function for every element, in order.
var seen = []
evens.each {|x| seen.add(x) }
System.print(seen) // expect: [0, 2, 4, 6, 8]

// map and where are lazy: they call the function only when iterated, each time.
var calls = 0
var mapped = evens.map {|x|
  calls = calls + 1
  return x * 10
}
System.print(calls) // expect: 0
System.print(mapped.toList) // expect: [0, 20, 40, 60, 80]
System.print(calls) // expect: 5
System.print(mapped.toList) // expect: [0, 20, 40, 60, 80]
System.print(calls) // expect: 10
var filtered = [1, 2, 3, 4].where {|x| x > 2 }
System.print(filtered is Sequence) // expect: true
System.print(filtered is List) // expect: false
System.print(filtered.toList) // expect: [3, 4]
// Chains work through the lazy sequences.
System.print((1..10).where {|x| x % 2 == 1 }.map {|x| x * x }.take(3).toList) // expect: [1, 9, 25]

// all/any return the function's result when it decides: truthiness, not just Bool.
System.print([1, 2].any {|x| x == 2 ? "yes" : null }) // expect: yes
System.print([1, 2].all {|x| x }) // expect: 2
System.print([1, null].all {|x| x }) // expect: null

// reduce on an empty sequence without a seed is an error.
System.print(Fiber.new { [].reduce {|a, b| a } }.try()) // expect: Can't reduce an empty sequence.

// join converts elements with toString.
System.print([1, null, "a", [2]].join("|")) // expect: 1|null|a|[2]

// skip and take check their count.
System.print(Fiber.new { [1, 2, 3].skip(-1) }.try()) // expect: Count must be a non-negative integer.
System.print(Fiber.new { [1, 2, 3].take("s") }.try()) // expect: Count must be a non-negative integer.
System.print(Fiber.new { [1, 2, 3].skip(1.5) }.try()) // expect: Count must be a non-negative integer.
System.print(Fiber.new { Sequence.new() }.try()) // expect: Sequence metaclass does not implement 'new()'.
