class Foo {
  construct new() {}
  bar(a) {}
}
var fiber = Fiber.new { Foo.new().bar }
System.print(fiber.try()) // expect: Foo does not implement 'bar'.
fiber = Fiber.new { Foo.new().bar(1, 2) }
System.print(fiber.try()) // expect: Foo does not implement 'bar(_,_)'.
fiber = Fiber.new { Foo.new().baz = 1 }
System.print(fiber.try()) // expect: Foo does not implement 'baz=(_)'.
fiber = Fiber.new { Foo.new()[1] }
System.print(fiber.try()) // expect: Foo does not implement '[_]'.
fiber = Fiber.new { Foo.new()[1, 2] = 3 }
System.print(fiber.try()) // expect: Foo does not implement '[_,_]=(_)'.
fiber = Fiber.new { Foo.new() + 1 }
System.print(fiber.try()) // expect: Foo does not implement '+(_)'.
fiber = Fiber.new { -Foo.new() }
System.print(fiber.try()) // expect: Foo does not implement '-'.
fiber = Fiber.new { Foo.bar(1) }
System.print(fiber.try()) // expect: Foo metaclass does not implement 'bar(_)'.
fiber = Fiber.new { null.foo }
System.print(fiber.try()) // expect: Null does not implement 'foo'.
fiber = Fiber.new { 1.foo(2) }
System.print(fiber.try()) // expect: Num does not implement 'foo(_)'.
fiber = Fiber.new { "s".bar {} }
System.print(fiber.try()) // expect: String does not implement 'bar(_)'.
Foo.new().bar(1, 2, 3) // expect runtime error: Foo does not implement 'bar(_,_,_)'.
