// Switching between fibers: a generator yielding a million values, and many short-lived fibers.
var generator = Fiber.new {
  for (i in 1..4000000) Fiber.yield(i)
}
var sum = 0
while (true) {
  var value = generator.call()
  if (generator.isDone) break
  sum = sum + value
}
System.print(sum)

var created = 0
for (i in 1..400000) {
  var fiber = Fiber.new {|x| Fiber.yield(x + 1) }
  created = created + fiber.call(i) - i
}
System.print(created)
