class Foo {
  construct new() {}
  foreign static helper(a, b) // expect runtime error: Could not find foreign method 'helper(_,_)' for class Foo in module './classes/foreign_static_method_unknown'.
}
