// Changing a collection from inside its own iteration or callbacks gives defined results or a runtime
// error, never a crash.
var list = [1, 2, 3, 4, 5]
var seen = []
for (x in list) {
  seen.add(x)
  if (list.count > 0) list.removeAt(0)
}
System.print(seen) // expect: [1, 3, 5]

var sorted = (0...50).toList
var error = Fiber.new {
  sorted.sort {|a, b|
    sorted.clear()
    return a < b
  }
}.try()
System.print(error is String) // expect: true

var map = {}
for (i in 0...100) map[i] = i
var visits = 0
for (entry in map) {
  map.remove(entry.key + 1)
  visits = visits + 1
}
System.print(map.count == visits) // expect: true

class Bad {
  construct new() {}
  toString { Fiber.abort("bad toString") }
}
System.print(Fiber.new { [1, Bad.new()].join(",") }.try()) // expect: bad toString
System.print(Fiber.new { "%(Bad.new())" }.try()) // expect: bad toString
