// Values reachable from module variables, locals, upvalues, fibers, maps and lists survive collections,
// while a lot of garbage is made around them.
class Node {
  construct new(value, next) {
    _value = value
    _next = next
  }
  value { _value }
  next { _next }
  next=(n) { _next = n }
}

var chain = null
for (i in 1..1000) chain = Node.new(i, chain)

// A cycle: collectable once nothing points at it, and must not confuse the collector.
var a = Node.new("a", null)
var b = Node.new("b", a)
a.next = b

var closures = []
for (i in 1..200) {
  var captured = "value %(i)"
  closures.add(Fn.new { captured })
}

var map = {}
for (i in 1..1000) map["key %(i)"] = [i, "text %(i)"]
for (i in 1..1000) {
  if (i % 2 == 0) map.remove("key %(i)")
}

var fiber = Fiber.new {
  var local = ["kept", "by", "a", "suspended", "fiber"]
  Fiber.yield()
  return local.join(" ")
}
fiber.call()

for (round in 1..5) {
  var garbage = []
  for (i in 1..500) garbage.add("garbage %(i) %(round)")
  garbage = null
  System.gc()
}

var total = 0
var node = chain
while (node != null) {
  total = total + node.value
  node = node.next
}
System.print(total) // expect: 500500
System.print(a.next.next.value) // expect: a
System.print(closures[199].call()) // expect: value 200
System.print(map.count) // expect: 500
System.print(map["key 999"][1]) // expect: text 999
System.print(map["key 1000"]) // expect: null
System.print(fiber.call()) // expect: kept by a suspended fiber

// Strings built by interpolation and concatenation in a loop.
var s = ""
for (i in 1..500) s = s + "%(i % 10)"
System.print(s.count) // expect: 500
System.print(s[0..9]) // expect: 1234567890
