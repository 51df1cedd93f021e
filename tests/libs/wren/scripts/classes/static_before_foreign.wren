// The order is "foreign static", not "static foreign".
class Foo {
  static foreign method // expect error
}
