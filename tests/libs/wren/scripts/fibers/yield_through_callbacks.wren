// Fibers may yield from inside callbacks that core methods call, and resume there.
var sorter = Fiber.new {
  var l = [3, 1, 2]
  l.sort {|a, b|
    Fiber.yield("comparing")
    return a < b
  }
  return l
}
var result = null
while (!sorter.isDone) result = sorter.call()
System.print(result) // expect: [1, 2, 3]

var mapper = Fiber.new { [1, 2].map {|x| Fiber.yield(x) }.toList }
var seen = []
while (!mapper.isDone) seen.add(mapper.call())
System.print(seen) // expect: [1, 2, [null, null]]

import "meta" for Meta
var evaluator = Fiber.new { Meta.eval("Fiber.yield(5)") }
System.print(evaluator.call()) // expect: 5

// Transferring to the running fiber just continues with the value.
System.print(Fiber.new { Fiber.current.transfer("self") }.call()) // expect: self
