class Foo {
  static bar { _field } // expect error
}
