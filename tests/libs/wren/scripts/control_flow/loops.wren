var i = 0
while (i < 3) {
  System.print("while %(i)")
  i = i + 1
}
// expect: while 0
// expect: while 1
// expect: while 2

// A single-statement body.
var n = 0
while (n < 5) n = n + 1
System.print(n) // expect: 5

for (x in [1, 2, 3]) System.print(x)
// expect: 1
// expect: 2
// expect: 3

for (x in 1..3) System.print("inclusive %(x)")
// expect: inclusive 1
// expect: inclusive 2
// expect: inclusive 3
for (x in 1...3) System.print("exclusive %(x)")
// expect: exclusive 1
// expect: exclusive 2
for (x in 3..1) System.print("down %(x)")
// expect: down 3
// expect: down 2
// expect: down 1
for (x in 0...0) System.print("never")

// Strings iterate by code point, maps by entry.
for (c in "aé") System.print(c)
// expect: a
// expect: é

// The loop variable is fresh in each iteration, so closures see different values.
var fns = []
for (x in 1..3) fns.add(Fn.new { x })
System.print(fns.map {|f| f.call() }.toList) // expect: [1, 2, 3]

// Nested loops.
var pairs = []
for (a in 1..2) {
  for (b in 1..2) pairs.add("%(a)%(b)")
}
System.print(pairs) // expect: [11, 12, 21, 22]

// The sequence expression is evaluated once.
var evaluated = 0
var source = Fn.new {
  evaluated = evaluated + 1
  return [1, 2, 3]
}
for (x in source.call()) {}
System.print(evaluated) // expect: 1
