class Foo {}
System.print(Foo.type) // expect: Foo metaclass
System.print(Foo.type.type) // expect: Class
System.print(Foo.type is Class) // expect: true
System.print(Foo.type.supertype) // expect: Class
System.print(Foo.supertype) // expect: Object
System.print(Object.supertype) // expect: null
System.print(Class.supertype) // expect: Object
System.print(Class.type) // expect: Class
System.print(Object.type) // expect: Object metaclass
System.print(Object.type.type) // expect: Class
System.print(Foo.type.name) // expect: Foo metaclass
