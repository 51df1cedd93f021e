class Foo {
  construct new() {}
}
var a = Foo.new()
var b = Foo.new()

// Default equality is identity.
System.print(a == a) // expect: true
System.print(a == b) // expect: false
System.print(a != b) // expect: true
System.print(!a) // expect: false
System.print(a.toString) // expect: instance of Foo
System.print(a.type == Foo) // expect: true
System.print(a is Foo) // expect: true

// Object.same ignores overloaded ==.
class AlwaysEqual {
  construct new() {}
  ==(other) { true }
}
var x = AlwaysEqual.new()
var y = AlwaysEqual.new()
System.print(x == y) // expect: true
System.print(Object.same(x, y)) // expect: false
System.print(Object.same(x, x)) // expect: true
System.print(Object.same(1, 1.0)) // expect: true
System.print(Object.same("a" + "b", "ab")) // expect: true
System.print(Object.same(1..2, 1..2)) // expect: true
System.print(Object.same([], [])) // expect: false
System.print(Object.same(null, false)) // expect: false
System.print(Object.same(Foo, Foo)) // expect: true

// Every value is an Object.
System.print([1, "s", null, true, [], {}, 1..2, Foo, Fn.new {}].all {|v| v is Object }) // expect: true
