// wren-run binds no foreign methods, so defining one is a runtime error when the class is created.
System.print("before") // expect: before
class Foo {
  foreign someUnknownMethod // expect runtime error: Could not find foreign method 'someUnknownMethod' for class Foo in module './classes/foreign_method_unknown'.
}
