var fail = Fn.new {
  Fiber.abort("failure inside a module")
}
