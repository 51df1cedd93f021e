var try = Fn.new {|fn| System.print(Fiber.new(fn).try()) }
try.call { "a" + 1 } // expect: Right operand must be a string.
try.call { "a".contains(1) } // expect: Argument must be a string.
try.call { "a".startsWith(null) } // expect: Argument must be a string.
try.call { "a".endsWith([]) } // expect: Argument must be a string.
try.call { "a".indexOf(1) } // expect: Argument must be a string.
try.call { "a".split("") } // expect: Delimiter must be a non-empty string.
try.call { "a".split(1) } // expect: Delimiter must be a non-empty string.
try.call { "a".replace("", "b") } // expect: From must be a non-empty string.
try.call { "a".replace(1, "b") } // expect: From must be a non-empty string.
try.call { "a".trim(1) } // expect: Characters must be a string.
try.call { "a".trimStart(1) } // expect: Characters must be a string.
try.call { "a".trimEnd(1) } // expect: Characters must be a string.
try.call { "a" * -1 } // expect: Count must be a non-negative integer.
try.call { "a" * 1.5 } // expect: Count must be a non-negative integer.
try.call { String.fromCodePoint(-1) } // expect: Code point cannot be negative.
try.call { String.fromCodePoint(0x110000) } // expect: Code point cannot be greater than 0x10ffff.
try.call { String.fromCodePoint(1.5) } // expect: Code point must be an integer.
try.call { String.fromCodePoint("a") } // expect: Code point must be a number.
try.call { String.fromByte(256) } // expect: Byte cannot be greater than 0xff.
try.call { String.fromByte(-1) } // expect: Byte cannot be negative.
try.call { "abc".indexOf("b", 3) } // expect: Start out of bounds.
try.call { "abc".indexOf("b", 1.5) } // expect: Start must be an integer.
try.call { String.new() } // expect: String metaclass does not implement 'new()'.
