System.print(true) // expect: true
System.print(false) // expect: false
System.print(true.toString == "true") // expect: true
System.print(!true) // expect: false
System.print(!false) // expect: true
System.print(true == true) // expect: true
System.print(true == false) // expect: false
System.print(true == 1) // expect: false
System.print(false == null) // expect: false
System.print(true != "true") // expect: true
System.print(true is Bool) // expect: true
System.print(Bool.name) // expect: Bool
System.print(Fiber.new { Bool.new() }.try()) // expect: Bool metaclass does not implement 'new()'.
