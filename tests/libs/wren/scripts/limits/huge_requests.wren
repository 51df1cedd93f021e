// Requests for impossibly large lists are runtime errors that a fiber can catch, never a crash.
System.print(Fiber.new { List.filled(1e12, 0) }.try() is String) // expect: true
System.print(Fiber.new { List.filled(2.pow(40), null) }.try() is String) // expect: true
System.print("still running") // expect: still running

// Repeating a list or a string past what they can hold is refused before any of it is built.
System.print(Fiber.new { [1, 2, 3] * 1e12 }.try()) // expect: List is too large.
System.print(Fiber.new { [1, 2, 3] * 44739243 }.try()) // expect: List is too large.
System.print(Fiber.new { "abc" * 1e12 }.try()) // expect: String is too large.
System.print(([1, 2] * 3).count) // expect: 6
System.print(([] * 1e12).count) // expect: 0
