class Animal {
  construct new(name) { _name = name }
  name { _name }
  speak { "..." }
  describe { "%(name) says %(speak)" }
  toString { "Animal(%(_name))" }
}

class Dog is Animal {
  construct new(name) { super(name) }
  speak { "Woof" }
}

class Puppy is Dog {
  construct new(name) {
    super(name)
    _age = 1
  }
  speak { super.speak + "!" }
  age { _age }
}

var d = Dog.new("Rex")
System.print(d.describe) // expect: Rex says Woof
System.print(Puppy.new("Bit").describe) // expect: Bit says Woof!
System.print(Puppy.new("Bit").age) // expect: 1
System.print(Puppy.new("Bit")) // expect: Animal(Bit)
System.print(Puppy.supertype) // expect: Dog
System.print(Puppy.supertype.supertype) // expect: Animal
System.print(Animal.supertype) // expect: Object
System.print(d is Dog) // expect: true
System.print(d is Animal) // expect: true
System.print(d is Puppy) // expect: false
System.print(Animal.new("x") is Dog) // expect: false

// Fields are private to the class that declares them: a subclass's _name is another field.
class Shadow is Animal {
  construct new() {
    super("base name")
    _name = "own name"
  }
  ownName { _name }
}
var shadow = Shadow.new()
System.print(shadow.name) // expect: base name
System.print(shadow.ownName) // expect: own name

// super calls the superclass method with the same or another signature.
class A {
  construct new() {}
  method(a) { "A.method(%(a))" }
  other { "A.other" }
}
class B is A {
  construct new() { super() }
  method(a) { "B>" + super.method(a) }
  callOther { super.other }
}
System.print(B.new().method(1)) // expect: B>A.method(1)
System.print(B.new().callOther) // expect: A.other

// Static methods are not inherited: every metaclass inherits from Class.
class S1 {
  static hello { "S1.hello" }
}
class S2 is S1 {}
System.print(S1.hello) // expect: S1.hello
System.print(Fiber.new { S2.hello }.try()) // expect: S2 metaclass does not implement 'hello'.

// Constructors are not inherited.
class NoNew is A {}
var fiber = Fiber.new { NoNew.new() }
System.print(fiber.try()) // expect: NoNew metaclass does not implement 'new()'.

// An inherited method sees the subclass's overrides through dynamic dispatch.
class Template {
  construct new() {}
  run { "[%(step)]" }
  step { "base" }
}
class Concrete is Template {
  construct new() { super() }
  step { "concrete" }
}
System.print(Concrete.new().run) // expect: [concrete]

// The superclass may be any expression that evaluates to a class (parenthesised, so that the class
// body is not taken for a block argument).
var pick = Fn.new { A }
class FromExpression is (pick.call()) {
  construct new() { super() }
}
System.print(FromExpression.new().other) // expect: A.other
