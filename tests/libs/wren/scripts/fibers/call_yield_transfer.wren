var fiber = Fiber.new {
  System.print("fiber 1")
  var received = Fiber.yield("out 1")
  System.print("fiber got %(received)")
  Fiber.yield()
  System.print("fiber 3")
  return "returned"
}
System.print(fiber.isDone) // expect: false
System.print(fiber.call()) // expect: fiber 1
                           // expect: out 1
System.print(fiber.call("in 2")) // expect: fiber got in 2
                                 // expect: null
System.print(fiber.call()) // expect: fiber 3
                           // expect: returned
System.print(fiber.isDone) // expect: true

// A fiber's function may take one parameter, bound to the first value passed in.
var withParam = Fiber.new {|value| "got %(value)" }
System.print(withParam.call("first")) // expect: got first
var noValue = Fiber.new {|value| "got %(value)" }
System.print(noValue.call()) // expect: got null

// A fiber that ends without a return gives null.
System.print(Fiber.new { 1 + 1 }.call()) // expect: 2
System.print(Fiber.new {
  var x = 1
}.call()) // expect: null

// Fiber.current identifies the running fiber.
var main = Fiber.current
System.print(main is Fiber) // expect: true
var inner = Fiber.new { Fiber.current }
System.print(inner.call() == inner) // expect: true
System.print(Fiber.current == main) // expect: true

// Calls nest: yield returns to the fiber that called.
var outer = Fiber.new {
  var nested = Fiber.new {
    System.print("nested runs")
    Fiber.yield("nested yielded")
    System.print("nested resumed")
  }
  System.print(nested.call())
  System.print("outer continues")
  Fiber.yield("outer yielded")
  nested.call()
}
System.print(outer.call())
// expect: nested runs
// expect: nested yielded
// expect: outer continues
// expect: outer yielded
outer.call() // expect: nested resumed

// transfer switches without a caller relationship; a transferred-to fiber yielding returns to no one.
var pingPong = []
var ping
var pong
ping = Fiber.new {
  pingPong.add("ping 1")
  pong.transfer()
  pingPong.add("ping 2")
  main.transfer()
}
pong = Fiber.new {
  pingPong.add("pong 1")
  ping.transfer()
}
ping.transfer()
System.print(pingPong) // expect: [ping 1, pong 1, ping 2]

// transfer passes a value, returned by the transfer that suspended the target.
var receiver = Fiber.new {
  var got = main.transfer("to main")
  System.print("receiver got %(got)")
  main.transfer()
}
System.print(receiver.transfer()) // expect: to main
receiver.transfer("to receiver") // expect: receiver got to receiver

// A fiber suspended by transfer can be resumed by call, and yield then returns to the caller.
var flexible = Fiber.new {
  main.transfer("transferred out")
  Fiber.yield("yielded to caller")
  return "finished"
}
System.print(flexible.transfer()) // expect: transferred out
System.print(flexible.call()) // expect: yielded to caller
System.print(flexible.call()) // expect: finished
