var Before = "defined"
Fiber.abort("module failed")
var After = "never"
