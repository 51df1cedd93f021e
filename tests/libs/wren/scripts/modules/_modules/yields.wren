System.print("module before yield")
Fiber.yield("yielded from module")
System.print("module after yield")
var Done = true
