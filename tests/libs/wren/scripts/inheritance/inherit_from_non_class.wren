var NotClass = "string"
class Foo is NotClass {} // expect runtime error: Class 'Foo' cannot inherit from a non-class object.
