// Yielding from the root fiber with no caller ends the script quietly.
System.print("before") // expect: before
Fiber.yield()
System.print("not reached")
