// A NaN parsed with a payload is the one NaN the VM knows: its bits never read as a tag or an object.
var a = Num.fromString("nan(0x4000000001234)")
var b = Num.fromString("-nan(0x4000000000000)")
var c = Num.fromString("nan(0x7ffffffffffff)")
System.print([a.isNan, b.isNan, c.isNan]) // expect: [true, true, true]
System.print([a, b, c]) // expect: [nan, nan, nan]
System.print(a == a) // expect: false
System.print((a + 1).isNan) // expect: true
System.print((-b).isNan) // expect: true
System.print(a is Num) // expect: true
var map = {a: 1, b: 2}
System.print(map.count) // expect: 2
System.print({a: 1, c: 2}.count) // expect: 1
