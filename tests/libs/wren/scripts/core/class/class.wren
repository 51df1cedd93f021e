class Foo {}
class Bar is Foo {}
System.print(Foo.name) // expect: Foo
System.print(Foo.toString) // expect: Foo
System.print(Bar.supertype) // expect: Foo
System.print(Bar.supertype.supertype) // expect: Object
System.print(Object.supertype) // expect: null
System.print(Foo.type) // expect: Foo metaclass

// Built-in classes.
System.print([Num, String, List, Map, Range, Bool, Null, Fn, Fiber, Object, Class, Sequence, System]) // expect: [Num, String, List, Map, Range, Bool, Null, Fn, Fiber, Object, Class, Sequence, System]
System.print(List.supertype) // expect: Sequence
System.print(Map.supertype) // expect: Sequence
System.print(Range.supertype) // expect: Sequence
System.print(String.supertype) // expect: Sequence
System.print(Sequence.supertype) // expect: Object
System.print(Num.supertype) // expect: Object
System.print(1.type) // expect: Num
System.print(1.type.type) // expect: Num metaclass
System.print("".type) // expect: String
System.print([].type) // expect: List
System.print({}.type) // expect: Map
System.print((1..2).type) // expect: Range
System.print(true.type) // expect: Bool
System.print(null.type) // expect: Null
System.print(Fn.new {}.type) // expect: Fn
System.print(Fiber.current.type) // expect: Fiber

// Classes are values: they can be stored, compared and passed.
var classes = {Foo: "foo", Bar: "bar"}
System.print(classes[Foo]) // expect: foo
System.print(Foo == Foo) // expect: true
System.print(Foo == Bar) // expect: false
System.print(Foo.attributes) // expect: null
