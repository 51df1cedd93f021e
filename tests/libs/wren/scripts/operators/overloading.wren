class Vec {
  construct new(x, y) {
    _x = x
    _y = y
  }
  x { _x }
  y { _y }
  +(other) { Vec.new(_x + other.x, _y + other.y) }
  -(other) { Vec.new(_x - other.x, _y - other.y) }
  *(k) { Vec.new(_x * k, _y * k) }
  /(k) { Vec.new(_x / k, _y / k) }
  %(k) { Vec.new(_x % k, _y % k) }
  -{ Vec.new(-_x, -_y) }
  !{ "not" }
  ~{ "tilde" }
  <(other) { "<" }
  >(other) { ">" }
  <=(other) { "<=" }
  >=(other) { ">=" }
  ==(other) { (other is Vec) && _x == other.x && _y == other.y }
  !=(other) { !(this == other) }
  &(other) { "&" }
  |(other) { "|" }
  ^(other) { "^" }
  <<(other) { "<<" }
  >>(other) { ">>" }
  ..(other) { "..%(other)" }
  ...(other) { "...%(other)" }
  toString { "Vec(%(_x), %(_y))" }
}

var a = Vec.new(1, 2)
var b = Vec.new(3, 4)
System.print(a + b) // expect: Vec(4, 6)
System.print(b - a) // expect: Vec(2, 2)
System.print(a * 3) // expect: Vec(3, 6)
System.print(b / 2) // expect: Vec(1.5, 2)
System.print(b % 2) // expect: Vec(1, 0)
System.print(-a) // expect: Vec(-1, -2)
System.print(!a) // expect: not
System.print(~a) // expect: tilde
System.print([a < b, a > b, a <= b, a >= b]) // expect: [<, >, <=, >=]
System.print(a == Vec.new(1, 2)) // expect: true
System.print(a != Vec.new(1, 2)) // expect: false
System.print(a == 1) // expect: false
System.print([a & b, a | b, a ^ b, a << b, a >> b]) // expect: [&, |, ^, <<, >>]
System.print(a..1) // expect: ..1
System.print(a...2) // expect: ...2
System.print(a is Vec) // expect: true

// Operators keep their precedence when overloaded.
System.print(a + b * 2) // expect: Vec(7, 10)

// A class may define the same operator as both unary and binary.
class Both {
  construct new() {}
  -{ "unary" }
  -(other) { "binary" }
}
System.print(-Both.new()) // expect: unary
System.print(Both.new() - 1) // expect: binary
