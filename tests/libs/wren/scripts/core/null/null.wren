System.print(null) // expect: null
System.print(null.toString == "null") // expect: true
System.print(!null) // expect: true
System.print(null == null) // expect: true
System.print(null == false) // expect: false
System.print(null != 0) // expect: true
System.print(null is Null) // expect: true
System.print(null.type) // expect: Null
// A method that returns nothing returns null.
class Foo {
  static nothing() {}
}
System.print(Foo.nothing()) // expect: null
System.print(Fiber.new { Null.new() }.try()) // expect: Null metaclass does not implement 'new()'.
