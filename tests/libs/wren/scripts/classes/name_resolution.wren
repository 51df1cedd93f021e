// Inside a method, a lowercase name that is not a local is a call on this; a capitalised name is a
// module variable.
{
  var foo = "enclosing local"
  class Foo {
    construct new() {}
    foo { "method" }
    method { foo }
    static foo { "class method" }
    static classMethod { foo }
  }
  System.print(Foo.new().method) // expect: method
  System.print(Foo.classMethod) // expect: class method
}

var Shared = "module variable"
class Counter {
  // A bare assignment calls the setter on this.
  construct new() { count = 10 }
  count { _count }
  count=(value) { _count = value }
  bump() {
    count = count + 1
    return count
  }
  // A local variable shadows the getter of the same name.
  shadowed {
    var count = "local"
    return count
  }
  shared { Shared }
}
var c = Counter.new()
System.print(c.count) // expect: 10
System.print(c.bump()) // expect: 11
System.print(c.shadowed) // expect: local
System.print(c.shared) // expect: module variable

// A method body does not see the locals of enclosing functions: the lowercase name is a call on this.
var make = Fn.new {|greeting|
  class Greeter {
    construct new() {}
    greet(name) { "%(greeting), %(name)" }
    greeting { "Hi" }
  }
  return Greeter.new()
}
System.print(make.call("Hello").greet("Wren")) // expect: Hi, Wren
