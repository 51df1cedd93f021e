var s = "hello world"
System.print(s.contains("lo w")) // expect: true
System.print(s.contains("xyz")) // expect: false
System.print(s.contains("")) // expect: true
System.print(s.startsWith("hell")) // expect: true
System.print(s.startsWith("world")) // expect: false
System.print(s.endsWith("world")) // expect: true
System.print(s.endsWith("")) // expect: true
System.print(s.indexOf("o")) // expect: 4
System.print(s.indexOf("o", 5)) // expect: 7
System.print(s.indexOf("z")) // expect: -1
System.print(s.indexOf("")) // expect: 0
System.print(s.indexOf("o", -4)) // expect: 7
System.print("søméஃthîng".indexOf("thî")) // expect: 9
System.print(s.count) // expect: 11
System.print("".count) // expect: 0
System.print("".isEmpty) // expect: true
System.print(s.isEmpty) // expect: false
System.print(s.toString == s) // expect: true

// + concatenates, * repeats.
System.print("ab" + "cd") // expect: abcd
System.print("ab" * 3) // expect: ababab
System.print(("ab" * 0).count) // expect: 0

// split and replace.
System.print("a,b,,c".split(",")) // expect: [a, b, , c]
System.print("abc".split(",")) // expect: [abc]
System.print("a--b--c".split("--")) // expect: [a, b, c]
System.print(",a,".split(",")) // expect: [, a, ]
System.print("one two one".replace("one", "1")) // expect: 1 two 1
System.print("aaa".replace("a", "bb")) // expect: bbbbbb
System.print("abc".replace("x", "y")) // expect: abc

// The trim family, with default whitespace or given characters.
System.print("[" + "  \t\r\n pad \n\t ".trim() + "]") // expect: [pad]
System.print("[" + "  pad  ".trimStart() + "]") // expect: [pad  ]
System.print("[" + "  pad  ".trimEnd() + "]") // expect: [  pad]
System.print("xxpadyx".trim("xy")) // expect: pad
System.print("xxpadyx".trimStart("xy")) // expect: padyx
System.print("xxpadyx".trimEnd("xy")) // expect: xxpad
System.print("søméஃthîngsøméஃ".trim("ஃmésø")) // expect: thîng

// Equality is by content.
System.print("abc" == "ab" + "c") // expect: true
System.print("abc" != "abd") // expect: true
System.print("a" == 1) // expect: false

// Strings are sequences of code points.
System.print("héllo".toList) // expect: [h, é, l, l, o]
System.print("abc".map {|c| c + c }.join()) // expect: aabbcc
System.print("a\u00e9\U0001F680".count) // expect: 3

// String.fromCodePoint and String.fromByte.
System.print(String.fromCodePoint(65)) // expect: A
System.print(String.fromCodePoint(0x0b83)) // expect: ஃ
System.print(String.fromCodePoint(0x1F680)) // expect: 🚀
System.print(String.fromByte(0x41)) // expect: A
System.print(String.fromByte(255).bytes.toList) // expect: [255]
System.print(String.fromByte(0).bytes.count) // expect: 1

// Code points and bytes.
var word = "aé🚀"
System.print(word.bytes.toList) // expect: [97, 195, 169, 240, 159, 154, 128]
System.print(word.bytes.count) // expect: 7
System.print(word.bytes[1]) // expect: 195
System.print(word.codePoints.toList) // expect: [97, 233, 128640]
System.print(word.codePoints[1]) // expect: 233
// Inside a multi-byte sequence there is no code point.
System.print(word.codePoints[2]) // expect: -1
System.print("\xff".codePoints.toList) // expect: [-1]
