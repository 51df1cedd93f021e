// A fiber run with try() that leaves through transfer() still reports to the fiber that tried it, as long
// as that fiber is waiting for it; here it is.
var main = Fiber.current
var tried = Fiber.new {
  main.transfer("left by transfer")
  Fiber.yield("yielded after the trip")
  Fiber.abort("error after the trip")
}
var waiting = Fiber.new {
  System.print("waiting got: %(tried.try())")
  System.print("waiting caught: %(tried.try())")
  return "waiting done"
}
System.print(waiting.call()) // expect: left by transfer
// The root fiber was resumed by the transfer, not by [waiting]: [waiting] no longer returns to it, so the
// run ends when [waiting] finishes.
tried.transfer()
// expect: waiting got: yielded after the trip
// expect: waiting caught: error after the trip
System.print("not reached")
