// A module body runs on the importing fiber, so it can yield to its caller.
var fiber = Fiber.new {
  import "./_modules/yields" for Done
  System.print("import finished: %(Done)")
}
System.print(fiber.call()) // expect: module before yield
                           // expect: yielded from module
fiber.call()
// expect: module after yield
// expect: import finished: true
