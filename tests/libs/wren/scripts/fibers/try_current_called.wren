// A called fiber trying itself is refused ("already called"); the error goes up to the root fiber
// through the call, which does not catch it.
var fiber = Fiber.new {
  Fiber.current.try() // expect runtime error: Fiber has already been called.
  System.print("not reached")
}
fiber.call()
System.print("not reached")
