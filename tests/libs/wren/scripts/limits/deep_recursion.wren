// The call stack grows as needed: deep but finite recursion works.
var depth
depth = Fn.new {|n| n == 0 ? 0 : 1 + depth.call(n - 1) }
System.print(depth.call(100000)) // expect: 100000

class Counter {
  static down(n) {
    if (n == 0) return "bottom"
    return down(n - 1)
  }
}
System.print(Counter.down(50000)) // expect: bottom

// Unbounded recursion must end in a runtime error that a fiber can catch, never a crash.
var forever
forever = Fn.new {|n| forever.call(n + 1) }
var fiber = Fiber.new { forever.call(0) }
var error = fiber.try()
System.print(error is String) // expect: true
System.print(fiber.isDone) // expect: true
System.print("survived") // expect: survived
