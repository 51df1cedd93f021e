var try = Fn.new {|fn| System.print(Fiber.new(fn).try()) }
var list = [1, 2, 3]
try.call { List.filled(-1, 0) } // expect: Size cannot be negative.
try.call { List.filled("x", 0) } // expect: Size must be a number.
try.call { List.filled(1.5, 0) } // expect: Size must be an integer.
try.call { list.insert(4, 0) } // expect: Index out of bounds.
try.call { list.insert(-5, 0) } // expect: Index out of bounds.
try.call { list.insert(1.5, 0) } // expect: Index must be an integer.
try.call { list.insert("1", 0) } // expect: Index must be a number.
try.call { list.removeAt(3) } // expect: Index out of bounds.
try.call { list.removeAt(-4) } // expect: Index out of bounds.
try.call { list.removeAt("2") } // expect: Index must be a number.
try.call { list.swap(8, 0) } // expect: Index 0 out of bounds.
try.call { list.swap(0, 8) } // expect: Index 1 out of bounds.
try.call { list[3] } // expect: Subscript out of bounds.
try.call { list[-4] = 1 } // expect: Subscript out of bounds.
try.call { list[null] } // expect: Subscript must be a number or a range.
try.call { list[0..3] } // expect: Range end out of bounds.
try.call { list[-4..0] } // expect: Range start out of bounds.
try.call { list.iteratorValue(1.5) } // expect: Iterator must be an integer.
try.call { list.iteratorValue(3) } // expect: Iterator out of bounds.
try.call { list.iterate("x") } // expect: Iterator must be a number.
try.call { list * -1 } // expect: Count must be a non-negative integer.
try.call { list + 1 } // expect: Num does not implement 'iterate(_)'.
System.print(list) // expect: [1, 2, 3]
