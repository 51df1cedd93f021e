// Captured loop variables are closed when the loop exits early.
var fns = []
for (i in 1..10) {
  var local = i * 100
  fns.add(Fn.new { local })
  if (i == 3) break
}
System.print(fns.map {|f| f.call() }.toList) // expect: [100, 200, 300]

var kept
while (true) {
  var inside = "inside"
  kept = Fn.new { inside }
  break
}
System.print(kept.call()) // expect: inside
