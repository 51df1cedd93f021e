// && and || return one of their operands and short-circuit.
System.print(1 && 2) // expect: 2
System.print(false && 2) // expect: false
System.print(null && 2) // expect: null
System.print(1 || 2) // expect: 1
System.print(false || 2) // expect: 2
System.print(null || false) // expect: false
System.print(!true) // expect: false
System.print(!null) // expect: true
System.print(!0) // expect: false
System.print(!!"") // expect: true

var calls = []
var t = Fn.new {|v|
  calls.add(v)
  return v
}
t.call(false) && t.call("skipped")
t.call(true) || t.call("skipped")
t.call(null) || t.call("evaluated")
System.print(calls) // expect: [false, true, null, evaluated]

// && binds tighter than ||, and both looser than comparisons.
System.print(true || false && false) // expect: true
System.print(1 < 2 && 2 < 3) // expect: true

// The conditional operator.
System.print(true ? "yes" : "no") // expect: yes
System.print(null ? "yes" : "no") // expect: no
System.print(false ? 1 : true ? 2 : 3) // expect: 2
var x = 5
// The else branch may hold another conditional; the then branch needs parentheses for one.
System.print(x > 3 ? (x < 10 ? "mid" : "high") : "low") // expect: mid
System.print(x > 9 ? "high" : x > 3 ? "mid" : "low") // expect: mid
var y = 1 == 1 ? "a" : "b"
System.print(y) // expect: a
