var try = Fn.new {|fn|
  System.print(Fiber.new(fn).try())
}

var done = Fiber.new {}
done.call()
try.call { done.call() } // expect: Cannot call a finished fiber.
try.call { done.call(1) } // expect: Cannot call a finished fiber.
try.call { done.transfer() } // expect: Cannot transfer to a finished fiber.
try.call { done.try() } // expect: Cannot try a finished fiber.

var failed = Fiber.new { Fiber.abort("x") }
failed.try()
try.call { failed.call() } // expect: Cannot call an aborted fiber.
try.call { failed.transfer() } // expect: Cannot transfer to an aborted fiber.

var self
self = Fiber.new { self.call() }
System.print(self.try()) // expect: Fiber has already been called.

var selfTry
selfTry = Fiber.new { selfTry.try() }
System.print(selfTry.try()) // expect: Fiber has already been called.

var root = Fiber.current
try.call { root.call() } // expect: Cannot call root fiber.

try.call { Fiber.new("not a function") } // expect: Argument must be a function.
try.call { Fiber.new {|a, b| null } } // expect: Function cannot take more than one parameter.

// A fiber trying itself is refused; the error reaches the fiber that tried it.
try.call { Fiber.current.try() } // expect: Fiber has already been called.
try.call { Fiber.current.try(1) } // expect: Fiber has already been called.
