System.print("before") // expect: before
Fiber.abort("Uncaught abort") // expect runtime error: Uncaught abort
