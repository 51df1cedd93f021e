for (i in 1..10) {
  if (i == 4) break
  System.print(i)
}
// expect: 1
// expect: 2
// expect: 3

for (i in 1..6) {
  if (i % 2 == 0) continue
  System.print("odd %(i)")
}
// expect: odd 1
// expect: odd 3
// expect: odd 5

var i = 0
while (true) {
  i = i + 1
  if (i < 3) continue
  if (i > 5) break
  System.print("while %(i)")
}
// expect: while 3
// expect: while 4
// expect: while 5

// break and continue only affect the innermost loop.
for (a in 1..3) {
  for (b in 1..3) {
    if (b == 2) break
    System.print("%(a)-%(b)")
  }
}
// expect: 1-1
// expect: 2-1
// expect: 3-1

// Locals declared in the loop body are discarded correctly when jumping out.
for (a in 1..3) {
  var x = a * 10
  var y = x + 1
  if (a == 2) continue
  var z = Fn.new { y }
  if (a == 3) break
  System.print(z.call())
}
// expect: 11
System.print("after") // expect: after
