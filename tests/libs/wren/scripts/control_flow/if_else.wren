if (true) System.print("then") // expect: then
if (false) System.print("no") else System.print("else") // expect: else
if (true) {
  System.print("block") // expect: block
} else {
  System.print("no")
}

// else binds to the nearest if.
if (true) if (false) System.print("no") else System.print("nearest") // expect: nearest

// else if chains.
var grade = Fn.new {|n|
  if (n >= 90) {
    return "A"
  } else if (n >= 80) {
    return "B"
  } else {
    return "C"
  }
}
System.print([grade.call(95), grade.call(85), grade.call(10)]) // expect: [A, B, C]

// Only false and null are false.
for (value in [false, null, true, 0, "", [], {}, 0 / 0]) {
  if (value) System.print("%(value) truthy") else System.print("%(value) falsy")
}
// expect: false falsy
// expect: null falsy
// expect: true truthy
// expect: 0 truthy
// expect:  truthy
// expect: [] truthy
// expect: {} truthy
// expect: nan truthy

// The condition may span lines inside the parentheses.
if (1 <
    2) System.print("multi-line condition") // expect: multi-line condition
