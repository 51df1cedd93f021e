// Built-in classes whose instances are not plain objects cannot be subclassed.
var check = Fn.new {|fiber| System.print(fiber.try()) }
check.call(Fiber.new {
  class MyNum is Num {}
}) // expect: Class 'MyNum' cannot inherit from built-in class 'Num'.
check.call(Fiber.new {
  class MyBool is Bool {}
}) // expect: Class 'MyBool' cannot inherit from built-in class 'Bool'.
check.call(Fiber.new {
  class MyNull is Null {}
}) // expect: Class 'MyNull' cannot inherit from built-in class 'Null'.
check.call(Fiber.new {
  class MyString is String {}
}) // expect: Class 'MyString' cannot inherit from built-in class 'String'.
check.call(Fiber.new {
  class MyList is List {}
}) // expect: Class 'MyList' cannot inherit from built-in class 'List'.
check.call(Fiber.new {
  class MyMap is Map {}
}) // expect: Class 'MyMap' cannot inherit from built-in class 'Map'.
check.call(Fiber.new {
  class MyRange is Range {}
}) // expect: Class 'MyRange' cannot inherit from built-in class 'Range'.
check.call(Fiber.new {
  class MyFiber is Fiber {}
}) // expect: Class 'MyFiber' cannot inherit from built-in class 'Fiber'.
class MyFn is Fn {} // expect runtime error: Class 'MyFn' cannot inherit from built-in class 'Fn'.
