class Counter {
  static count { __count }
  static increment() {
    if (__count == null) __count = 0
    __count = __count + 1
    return __count
  }
  construct new() { Counter.increment() }
  // Instance methods see static fields too.
  total { __count }
}
Counter.new()
Counter.new()
System.print(Counter.count) // expect: 2
System.print(Counter.new().total) // expect: 3

// Static and instance methods with the same name are separate.
class Both {
  construct new() {}
  static name { "static" }
  name { "instance" }
}
System.print(Both.name) // expect: static
System.print(Both.new().name) // expect: instance

// Static fields belong to the class that declares them, not to subclasses' instances.
class Base {
  static value { __value }
  static value=(v) { __value = v }
}
class Derived is Base {
  static derivedValue { __value }
}
Base.value = "base"
System.print(Base.value) // expect: base
System.print(Derived.derivedValue) // expect: null

// Static methods call each other implicitly.
class Math2 {
  static square(x) { x * x }
  static sumOfSquares(a, b) { square(a) + square(b) }
}
System.print(Math2.sumOfSquares(3, 4)) // expect: 25
