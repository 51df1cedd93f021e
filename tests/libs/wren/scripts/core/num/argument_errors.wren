var try = Fn.new {|fn| System.print(Fiber.new(fn).try()) }
try.call { 1.atan("x") } // expect: x value must be a number.
try.call { 1.pow("x") } // expect: Power value must be a number.
try.call { 1.min(false) } // expect: Other value must be a number.
try.call { 1.max(false) } // expect: Other value must be a number.
try.call { 1.clamp(false, 2) } // expect: Min value must be a number.
try.call { 1.clamp(0, "2") } // expect: Max value must be a number.
try.call { 1 / "2" } // expect: Right operand must be a number.
try.call { 1 - [] } // expect: Right operand must be a number.
try.call { 1 ^ null } // expect: Right operand must be a number.
try.call { 1 | null } // expect: Right operand must be a number.
try.call { 1 >> null } // expect: Right operand must be a number.
try.call { 1 > null } // expect: Right operand must be a number.
try.call { 1 <= null } // expect: Right operand must be a number.
try.call { 1...null } // expect: Right hand side of range must be a number.
