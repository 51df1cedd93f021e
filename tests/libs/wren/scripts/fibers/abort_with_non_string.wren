// An uncaught error that is not a string is reported as an error object.
System.print(Fiber.new { Fiber.abort([1, 2]) }.try()) // expect: [1, 2]
Fiber.abort(123) // expect runtime error: [error object]
