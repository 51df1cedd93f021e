class Foo {
  static bar { _field } // expect error: Error at '_field': Cannot use an instance field in a static method.
}
