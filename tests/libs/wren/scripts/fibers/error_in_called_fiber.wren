// An error in a called fiber that nobody tries reaches the root and ends the script. The trace shows
// the frames of the fiber where the error happened.
var fiber = Fiber.new {
  var x = 1
  x.unknownMethod // expect runtime error: Num does not implement 'unknownMethod'.
}
fiber.call()
System.print("not reached")
// expect trace: [./fibers/error_in_called_fiber line 5] in new(_) block argument
