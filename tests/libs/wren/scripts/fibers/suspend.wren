// Fiber.suspend() stops the interpreter; wren-run then exits normally.
var fiber = Fiber.new {
  System.print("suspending") // expect: suspending
  Fiber.suspend()
  System.print("not reached")
}
fiber.call()
System.print("not reached either")
