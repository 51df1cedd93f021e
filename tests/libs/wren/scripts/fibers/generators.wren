// Fibers as generators.
var range = Fn.new {|from, to|
  return Fiber.new {
    for (i in from..to) Fiber.yield(i)
  }
}
var gen = range.call(1, 3)
var values = []
while (true) {
  var v = gen.call()
  if (gen.isDone) break
  values.add(v)
}
System.print(values) // expect: [1, 2, 3]

// Many fibers alive at once.
var fibers = []
for (i in 1..100) {
  fibers.add(Fiber.new {
    var total = 0
    while (true) {
      total = total + i
      Fiber.yield(total)
    }
  })
}
var sum = 0
for (round in 1..3) {
  for (f in fibers) sum = sum + f.call()
}
System.print(sum) // expect: 30300

// A fiber keeps its own stack of calls across yields.
var deep
deep = Fn.new {|n|
  if (n == 0) return Fiber.yield("bottom")
  return deep.call(n - 1) + 1
}
var deepFiber = Fiber.new { deep.call(50) }
System.print(deepFiber.call()) // expect: bottom
System.print(deepFiber.call(0)) // expect: 50
