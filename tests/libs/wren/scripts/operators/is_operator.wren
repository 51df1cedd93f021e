System.print(1 is Num) // expect: true
System.print(1 is Object) // expect: true
System.print(1 is String) // expect: false
System.print("s" is String) // expect: true
System.print(null is Null) // expect: true
System.print(true is Bool) // expect: true
System.print([] is List) // expect: true
System.print([] is Sequence) // expect: true
System.print({} is Map) // expect: true
System.print({} is Sequence) // expect: true
System.print((1..2) is Range) // expect: true
System.print((1..2) is Sequence) // expect: true
System.print(Fn.new {} is Fn) // expect: true
System.print(Fiber.new {} is Fiber) // expect: true
System.print(Num is Class) // expect: true
System.print(Num is Object) // expect: true
System.print(Class is Class) // expect: true
System.print(Object is Class) // expect: true

// is binds tighter than equality and looser than comparison.
System.print(1 is Num == true) // expect: true
System.print(1 < 2 is Bool) // expect: true

// The right operand must be a class.
1 is 1 // expect runtime error: Right operand must be a class.
