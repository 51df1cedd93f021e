// Indexes count bytes; a subscript returns the code point that starts there.
System.print("abcd"[0]) // expect: a
System.print("abcd"[-1]) // expect: d
System.print("søméஃthîng"[1]) // expect: ø
System.print("søméஃthîng"[6]) // expect: ஃ
// In the middle of a UTF-8 sequence, the raw byte.
System.print("søméஃthîng"[2] == "\xb8") // expect: true
System.print("a\0b"[1] == "\0") // expect: true

// Ranges.
var s = "abcde"
System.print(s[1..2]) // expect: bc
System.print(s[1...2]) // expect: b
System.print(s[3..1]) // expect: dcb
System.print(s[-3..-1]) // expect: cde
System.print(s[2...-1]) // expect: cd
System.print(s[0...0] == "") // expect: true
System.print(""[0...0] == "") // expect: true
System.print("søméஃthîng"[0..3]) // expect: søm
System.print("søméஃthîng"[2..6]) // expect: méஃ

var try = Fn.new {|fn| System.print(Fiber.new(fn).try()) }
try.call { s[5] } // expect: Subscript out of bounds.
try.call { s[-6] } // expect: Subscript out of bounds.
try.call { s[1.5] } // expect: Subscript must be an integer.
try.call { s["1"] } // expect: Subscript must be a number or a range.
try.call { s[0..5] } // expect: Range end out of bounds.
try.call { s[6..7] } // expect: Range start out of bounds.
