// A closure keeps the variables it captured alive after the only reference to the fiber whose stack held
// them is gone, whether the fiber is suspended, finished or aborted.
var junk = Fn.new {
  for (i in 1..300) ["junk %(i)", [i]]
  System.gc()
}

// Suspended: the variable is still open on the fiber's stack.
var read = Fiber.new {
  var inner = [1, 2, 3]
  Fiber.yield(Fn.new { inner })
}.call()
junk.call()
System.print(read.call()) // expect: [1, 2, 3]

// Writing through it, and reading back from a second closure over the same variable.
var pair = Fiber.new {
  var text = "start"
  Fiber.yield([Fn.new {|value| text = value }, Fn.new { text }])
}.call()
junk.call()
pair[0].call("written %(1 + 1)")
junk.call()
System.print(pair[1].call()) // expect: written 2

// Several captured variables of nested calls inside the fiber.
var deep = Fiber.new {
  var outer = "outer"
  var make = Fn.new {|n|
    var local = "local %(n)"
    Fiber.yield(Fn.new { "%(outer) %(local)" })
  }
  make.call(7)
}.call()
junk.call()
System.print(deep.call()) // expect: outer local 7

// Aborted: the fiber never returns, so its variables are never closed.
var kept = null
var failing = Fiber.new {
  var secret = ["kept"]
  kept = Fn.new { secret }
  Fiber.abort("stop")
}
System.print(failing.try()) // expect: stop
failing = null
junk.call()
System.print(kept.call()) // expect: [kept]

// Finished: returning closes the variable, and the closure holds it on its own.
var done = Fiber.new {
  var value = {"a": 1}
  return Fn.new { value }
}.call()
junk.call()
System.print(done.call()) // expect: {a: 1}
