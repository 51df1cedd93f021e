// Operators whose right operand is a literal, and pairs of local operands, in functions and blocks.
class Vec {
  construct new(x) { _x = x }
  x { _x }
  +(other) { Vec.new(_x + other) }
  *(other) { Vec.new(_x * other) }
  %(other) { "mod %(other)" }
  <(other) { "lt %(other)" }
  ==(other) { other == "vec" || (other is Vec && other.x == _x) }
  !=(other) { "ne %(other)" }
}

{
  var a = 7
  var b = 2.5
  // Number operators with a constant: a table of results.
  System.print([a + 1, a - 1, a * 2, a / 2, a % 4, -a % 4, a % -4, b % 1]) // expect: [8, 6, 14, 3.5, 3, -3, 3, 0.5]
  System.print([a < 7, a > 6, a <= 7, a >= 8, a == 7, a != 7, a == 7.5, a % 0]) // expect: [false, true, true, false, true, false, false, nan]
  System.print([a + b, a - b, a * b, a < b, a == b]) // expect: [9.5, 4.5, 17.5, false, false]

  // A receiver that is not a number gets the constant as its argument.
  var v = Vec.new(3)
  System.print((v + 1).x) // expect: 4
  System.print((v * 10).x) // expect: 30
  System.print(v % 2) // expect: mod 2
  System.print(v < 5) // expect: lt 5
  System.print(v == "vec") // expect: true
  System.print(v != "x") // expect: ne x
  System.print("ab" + "cd") // expect: abcd
  var s = "idle"
  System.print([s == "idle", s != "idle", s == "run", s == 1, null == "idle", 1 == "1"]) // expect: [true, false, false, false, false, false]

  // Comparisons against constants feeding branches.
  var states = []
  for (state in ["idle", "run", 3, null]) {
    if (state == "idle") {
      states.add("I")
    } else if (state != "run") {
      states.add(state == 3 ? "three" : "other")
    } else {
      states.add("R")
    }
  }
  System.print(states) // expect: [I, R, three, other]

  // A conditional whose branches end in a constant or a local: the jump lands on the operator.
  var t = true
  var f = false
  System.print([a + (t ? 1 : 2), a + (f ? 1 : 2), a * (f ? b : a), (t ? a : b) + b]) // expect: [8, 9, 49, 9.5]
  System.print([a == (f && 1), a == (t || 5), a + (t && 1)]) // expect: [false, false, 8]
}

// An operator result assigned to a local, for numbers and for receivers with methods.
{
  var n = 1
  var m = 3
  n = n + m
  n = n * 2
  n = n - 1
  n = n + 0.5
  n = n * 2
  n = n - 3
  System.print(n) // expect: 12
  var s = "a"
  var t = "b"
  s = s + t
  s = s + "c"
  s = s * 2
  System.print(s) // expect: abcabc
  var v = Vec.new(2)
  v = v + 1
  v = v * 5
  System.print(v.x) // expect: 15
  var w = Vec.new(1)
  var u = Vec.new(2)
  u = w + 4
  System.print(u.x) // expect: 5
  var acc = 0
  for (i in 1..10) acc = acc + (i % 2 == 0 ? i : 0)
  System.print(acc) // expect: 30
}

// Wrong operand types are runtime errors with the method's own message.
Fn.new {
  var name = "x"
  name - 1 // expect runtime error: String does not implement '-(_)'.
}.call()
