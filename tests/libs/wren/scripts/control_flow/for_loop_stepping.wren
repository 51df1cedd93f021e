// For loops over ranges and lists step at the end of the body; these cases check that stepping keeps
// the iteration protocol's results for every kind of sequence, in functions and blocks (locals).
var collect = Fn.new {|seq|
  var out = []
  for (x in seq) out.add(x)
  return out
}

// One loop site sees ranges of every shape, then lists, strings, maps and a class of its own.
System.print(collect.call(1..4)) // expect: [1, 2, 3, 4]
System.print(collect.call(1...4)) // expect: [1, 2, 3]
System.print(collect.call(4..1)) // expect: [4, 3, 2, 1]
System.print(collect.call(4...1)) // expect: [4, 3, 2]
System.print(collect.call(3..3)) // expect: [3]
System.print(collect.call(3...3)) // expect: []
System.print(collect.call(0.5..3)) // expect: [0.5, 1.5, 2.5]
System.print(collect.call(0.5...2.5)) // expect: [0.5, 1.5]
System.print(collect.call(-2..-5)) // expect: [-2, -3, -4, -5]
System.print(collect.call(0..2.5)) // expect: [0, 1, 2]
System.print(collect.call(0...2.5)) // expect: [0, 1, 2]
System.print(collect.call(-1..1)) // expect: [-1, 0, 1]
System.print(collect.call(1..1.5)) // expect: [1]
System.print(collect.call(-0..1)) // expect: [-0, 1]
System.print(collect.call(9007199254740990..9007199254740991)) // expect: [9.007199254741e+15, 9.007199254741e+15]
System.print(collect.call([])) // expect: []
System.print(collect.call(["a", "b", "c"])) // expect: [a, b, c]
System.print(collect.call("héllo")) // expect: [h, é, l, l, o]
System.print(collect.call({"k": 1}.keys)) // expect: [k]
class Countdown is Sequence {
  construct new(n) { _n = n }
  iterate(it) { (it == null ? _n : it - 1) > 0 ? (it == null ? _n : it - 1) : false }
  iteratorValue(it) { "t%(it)" }
}
System.print(collect.call(Countdown.new(3))) // expect: [t3, t2, t1]
System.print(collect.call(1..2)) // expect: [1, 2]

{
  // Assigning the loop variable does not change the iteration.
  var seen = []
  for (i in 0...3) {
    seen.add(i)
    i = i + 10
  }
  System.print(seen) // expect: [0, 1, 2]

  // break and continue, nested loops, and locals declared in the body.
  var pairs = []
  for (i in 1..3) {
    var inner = i * 10
    for (j in [1, 2, 3]) {
      if (j == 2) continue
      if (i == 3) break
      pairs.add(inner + j)
    }
  }
  System.print(pairs) // expect: [11, 13, 21, 23]

  // continue steps the loop from its start; the same range loop entered again starts over.
  var odd = []
  for (round in 1..2) {
    for (i in 0...6) {
      if (i % 2 == 0) continue
      odd.add(i)
    }
  }
  System.print(odd) // expect: [1, 3, 5, 1, 3, 5]

  // A list that grows or shrinks during the loop is read again at every step.
  var list = [1, 2, 3]
  var visited = []
  for (x in list) {
    visited.add(x)
    if (x == 1) list.add(4)
    if (x == 2) list.removeAt(-1)
  }
  System.print(visited) // expect: [1, 2, 3]

  // Closures capture each iteration's own variable.
  var fns = []
  for (i in 1..3) fns.add(Fn.new { i * 100 })
  System.print(fns.map {|f| f.call() }.toList) // expect: [100, 200, 300]
  for (s in ["x", "y"]) {
    fns.add(Fn.new { s })
  }
  System.print(fns[3].call() + fns[4].call()) // expect: xy

  // A return from inside a loop, and a loop that runs many steps.
  var firstOver = Fn.new {|limit|
    for (i in 0..1000000) {
      if (i * i > limit) return i
    }
  }
  System.print(firstOver.call(99)) // expect: 10
  var sum = 0
  for (i in 0...100000) sum = sum + i
  System.print(sum) // expect: 4999950000
}

// A number is not a sequence.
var overNumber = Fiber.new {
  for (i in 5) {}
}
System.print(overNumber.try()) // expect: Num does not implement 'iterate(_)'.

// An error in the body reports the body's line.
Fn.new {
  for (i in 1..2) {
    i.nope // expect runtime error: Num does not implement 'nope'.
  }
}.call()
