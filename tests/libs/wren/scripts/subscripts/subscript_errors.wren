var list = [1, 2, 3]
var try = Fn.new {|fn| System.print(Fiber.new(fn).try()) }
try.call { list[3] } // expect: Subscript out of bounds.
try.call { list[-4] } // expect: Subscript out of bounds.
try.call { list[1.5] } // expect: Subscript must be an integer.
try.call { list[3] = 1 } // expect: Subscript out of bounds.
try.call { list["x"] = 1 } // expect: Subscript must be a number.
try.call { list[0..3] } // expect: Range end out of bounds.
try.call { list[1.5..2] } // expect: Range start must be an integer.
try.call { "abc"[3] } // expect: Subscript out of bounds.
try.call { "abc"[null] } // expect: Subscript must be a number or a range.
try.call { "abc"[0..5] } // expect: Range end out of bounds.
System.print(list) // expect: [1, 2, 3]
