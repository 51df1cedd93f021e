// Objects reachable only from suspended fibers, open upvalues and iterators must survive collections.
var makeCounter = Fn.new {
  var count = 0
  var list = []
  return Fiber.new {
    while (true) {
      count = count + 1
      list.add("entry %(count)")
      Fiber.yield(list)
    }
  }
}
var fibers = []
for (i in 1..20) fibers.add(makeCounter.call())
for (round in 1..10) {
  for (f in fibers) f.call()
  var junk = []
  for (i in 1..200) junk.add([i, "junk %(i)"])
  System.gc()
}
var last = fibers[19].call()
System.print(last.count) // expect: 11
System.print(last[10]) // expect: entry 11

// A closure over a loop variable, kept only by a map inside a list inside a fiber.
var holder = Fiber.new {
  var store = [{}]
  for (i in 1..50) {
    var text = "captured %(i)"
    store[0][i] = Fn.new { text }
  }
  Fiber.yield()
  return store[0][37].call()
}
holder.call()
for (i in 1..3) {
  var junk = (1..500).map {|x| "junk %(x)" }.toList
  System.gc()
}
System.print(holder.call()) // expect: captured 37

// A sequence being iterated keeps its source alive.
var words = (1..100).map {|i| "word%(i)" }
var count = 0
for (w in words) {
  if (count % 10 == 0) System.gc()
  count = count + 1
}
System.print(count) // expect: 100
