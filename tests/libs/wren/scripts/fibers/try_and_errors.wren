var failing = Fiber.new {
  System.print("before")
  Fiber.abort("Something bad")
  System.print("not reached")
}
System.print(failing.try()) // expect: before
                            // expect: Something bad
System.print(failing.isDone) // expect: true
System.print(failing.error) // expect: Something bad

// A successful try returns the fiber's value and leaves error null.
var fine = Fiber.new { "result" }
System.print(fine.try()) // expect: result
System.print(fine.error) // expect: null

// try with a value passes it in.
System.print(Fiber.new {|x| x * 2 }.try(21)) // expect: 42

// The error may be any object.
var numeric = Fiber.new { Fiber.abort(123) }
System.print(numeric.try()) // expect: 123
System.print(numeric.error is Num) // expect: true
var listError = Fiber.new { Fiber.abort([1, 2]) }
System.print(listError.try()) // expect: [1, 2]

// Fiber.abort(null) does nothing.
var notAborted = Fiber.new {
  Fiber.abort(null)
  return "kept going"
}
System.print(notAborted.try()) // expect: kept going

// Runtime errors of the VM and core library are caught the same way.
System.print(Fiber.new { null.method() }.try()) // expect: Null does not implement 'method()'.
System.print(Fiber.new { [1][5] }.try()) // expect: Subscript out of bounds.

// A runtime error unwinds to the nearest try through call, not past it.
var outer = Fiber.new {
  var inner = Fiber.new { Fiber.abort("inner error") }
  inner.call()
  System.print("not reached")
}
System.print(outer.try()) // expect: inner error
System.print(outer.error) // expect: inner error

// An error caught by try leaves the caller running.
var caught = Fiber.new {
  var result = Fiber.new { Fiber.abort("deep") }.try()
  return "caught %(result)"
}
System.print(caught.call()) // expect: caught deep

// The error of a fiber that yielded is still null; a finished fiber reports isDone.
var yielder = Fiber.new { Fiber.yield(1) }
yielder.try()
System.print(yielder.error) // expect: null
System.print(yielder.isDone) // expect: false

// transferError switches to the target fiber and raises the error there; the error reaches the
// fiber that tried the target.
var target
var other = Fiber.new {
  System.print("other runs")
  target.transferError("transferred error")
  System.print("not reached")
}
target = Fiber.new {
  System.print("target runs")
  other.transfer()
  System.print("not reached")
}
System.print(target.try()) // expect: target runs
                           // expect: other runs
                           // expect: transferred error
System.print(target.error) // expect: transferred error
System.print(target.isDone) // expect: true
