// Requests for impossibly large lists are runtime errors that a fiber can catch, never a crash.
System.print(Fiber.new { List.filled(1e12, 0) }.try() is String) // expect: true
System.print(Fiber.new { List.filled(2.pow(40), null) }.try() is String) // expect: true
System.print("still running") // expect: still running
