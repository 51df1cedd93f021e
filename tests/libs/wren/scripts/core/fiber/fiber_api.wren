var fiber = Fiber.new { Fiber.yield(1) }
System.print(fiber is Fiber) // expect: true
System.print(fiber.isDone) // expect: false
System.print(fiber.error) // expect: null
System.print(fiber.call()) // expect: 1
System.print(fiber.isDone) // expect: false
fiber.call()
System.print(fiber.isDone) // expect: true

// Fiber.current inside and outside.
System.print(Fiber.current.isDone) // expect: false
System.print(Fiber.new { Fiber.current.isDone }.call()) // expect: false

// Fiber.yield with and without a value.
var y = Fiber.new {
  Fiber.yield()
  Fiber.yield("v")
}
System.print(y.call()) // expect: null
System.print(y.call()) // expect: v
System.print(y.call()) // expect: null
System.print(y.isDone) // expect: true

// try returns the error and marks the fiber done.
var bad = Fiber.new { Fiber.abort("oops") }
System.print(bad.try()) // expect: oops
System.print(bad.error) // expect: oops
System.print(bad.isDone) // expect: true

// A fiber that errors inside a nested call reports the innermost error.
var nested = Fiber.new {
  var inner = Fn.new { [].removeAt(0) }
  inner.call()
}
System.print(nested.try()) // expect: Index out of bounds.
