class Point {
  construct new(x, y) {
    _x = x
    _y = y
  }
  // A second, named constructor.
  construct origin() {
    _x = 0
    _y = 0
  }
  x { _x }
  y { _y }
  x=(value) { _x = value }
  length { (_x * _x + _y * _y).sqrt }
  plus(other) { Point.new(_x + other.x, _y + other.y) }
  toString { "(%(_x), %(_y))" }
}

var p = Point.new(3, 4)
System.print(p.x) // expect: 3
System.print(p.length) // expect: 5
System.print(p) // expect: (3, 4)
System.print(Point.origin()) // expect: (0, 0)
System.print(p.plus(Point.new(1, 1))) // expect: (4, 5)

// Setters return the assigned value.
System.print(p.x = 10) // expect: 10
System.print(p) // expect: (10, 4)

// Each instance has its own fields.
var q = Point.new(1, 2)
System.print([p.x, q.x]) // expect: [10, 1]

// Default toString and type.
class Empty {
  construct new() {}
}
System.print(Empty.new()) // expect: instance of Empty
System.print(Empty.new().type) // expect: Empty
System.print(Empty) // expect: Empty
System.print(Empty.name) // expect: Empty
System.print(Empty.new() is Empty) // expect: true
System.print(Empty.new() is Object) // expect: true
System.print(Empty is Class) // expect: true

// Fields not yet assigned are null.
class Lazy {
  construct new() {}
  value { _value }
  init() { _value = "set" }
}
var lazy = Lazy.new()
System.print(lazy.value) // expect: null
lazy.init()
System.print(lazy.value) // expect: set

// Methods are overloaded by arity.
class Arity {
  construct new() {}
  call { "getter" }
  call() { "zero" }
  call(a) { "one" }
  call(a, b) { "two" }
}
var arity = Arity.new()
System.print([arity.call, arity.call(), arity.call(1), arity.call(1, 2)]) // expect: [getter, zero, one, two]

// this refers to the receiver, also inside closures.
class Self {
  construct new(name) { _name = name }
  name { _name }
  me { this }
  later { Fn.new { this.name } }
}
var s = Self.new("self")
System.print(s.me == s) // expect: true
System.print(s.later.call()) // expect: self

// Methods can call other methods implicitly on this.
class Implicit {
  construct new() {}
  a { b + "a" }
  b { "b" }
  c(x) { d(x) * 2 }
  d(x) { x + 1 }
}
System.print(Implicit.new().a) // expect: ba
System.print(Implicit.new().c(1)) // expect: 4

// A class body may be empty and a class may be defined inside a block.
{
  class Local {
    construct new() {}
    hi { "local class" }
  }
  System.print(Local.new().hi) // expect: local class
}

// Setters and getters can be called through "this" inside the class.
class Temperature {
  construct new() { this.celsius = 100 }
  celsius { _c }
  celsius=(value) { _c = value }
  fahrenheit { this.celsius * 9 / 5 + 32 }
}
System.print(Temperature.new().fahrenheit) // expect: 212
