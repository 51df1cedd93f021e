// An error in a called fiber that nobody tries reaches the root and ends the script.
var fiber = Fiber.new {
  var x = 1
  x.unknownMethod // expect runtime error: Num does not implement 'unknownMethod'.
}
fiber.call()
System.print("not reached")
