var fiber = Fiber.new { 1 < "x" }
System.print(fiber.try()) // expect: Right operand must be a number.
fiber = Fiber.new { 1 * null }
System.print(fiber.try()) // expect: Right operand must be a number.
fiber = Fiber.new { 1 % false }
System.print(fiber.try()) // expect: Right operand must be a number.
fiber = Fiber.new { 1 & [] }
System.print(fiber.try()) // expect: Right operand must be a number.
fiber = Fiber.new { 1 << "2" }
System.print(fiber.try()) // expect: Right operand must be a number.
fiber = Fiber.new { 1..true }
System.print(fiber.try()) // expect: Right hand side of range must be a number.
1 >= "2" // expect runtime error: Right operand must be a number.
