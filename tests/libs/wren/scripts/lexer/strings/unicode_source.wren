// Source files are UTF-8; strings and comments may hold any code point. // ünïcödé 😀
var s = "søméஃthîng"
System.print(s) // expect: søméஃthîng
System.print(s.count) // expect: 10
System.print(s.bytes.count) // expect: 15
System.print("😀".count) // expect: 1
System.print("😀".bytes.count) // expect: 4
