// The fiber that tried another is resumed by a transfer and finishes: the tried fiber's later error has
// no live caller to go to, so it is reported as an uncaught error instead of landing in the finished one.
var tried
var outer = Fiber.new {
  var result = tried.try()
  System.print("outer resumed with %(result)")
  return "outer done"
}
tried = Fiber.new {
  outer.transfer("by transfer")
  Fiber.abort("late error") // expect runtime error: late error
}
System.print(outer.call())
// expect: outer resumed with by transfer
// expect: outer done
System.print(outer.isDone) // expect: true
tried.transfer()
System.print("not reached")
