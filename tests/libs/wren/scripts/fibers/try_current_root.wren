// Trying the root fiber from itself is refused like calling it, and the error is not caught by anything.
System.print("before") // expect: before
Fiber.current.try() // expect runtime error: Cannot call root fiber.
System.print("not reached")
