// super reaches the superclass's method even when this class overrides it; with no explicit
// superclass that is Object.
class Plain {
  construct new() {}
  toString { "Plain wrapping " + super.toString }
}
System.print(Plain.new()) // expect: Plain wrapping instance of Plain

class Base {
  construct new(name) { _name = name }
  describe(prefix) { "%(prefix) %(_name)" }
  name { _name }
}
class Middle is Base {
  construct new(name) { super(name + "!") }
  describe(prefix) { "middle(" + super.describe(prefix) + ")" }
}
class Leaf is Middle {
  construct new() { super("leaf") }
  describe(prefix) { "leaf(" + super.describe(prefix) + ")" }
  // super with a different signature than the calling method.
  baseName { super.name }
}
var leaf = Leaf.new()
System.print(leaf.describe("I am")) // expect: leaf(middle(I am leaf!))
System.print(leaf.baseName) // expect: leaf!
System.print(leaf.name) // expect: leaf!

// super inside a closure inside a method.
class Closer is Base {
  construct new() { super("closer") }
  later { Fn.new { super.describe("late") } }
}
System.print(Closer.new().later.call()) // expect: late closer
