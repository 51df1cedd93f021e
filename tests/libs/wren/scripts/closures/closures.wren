// A closure captures variables, not values.
var counter = Fn.new {
  var count = 0
  return Fn.new {
    count = count + 1
    return count
  }
}
var c1 = counter.call()
var c2 = counter.call()
System.print([c1.call(), c1.call(), c1.call(), c2.call()]) // expect: [1, 2, 3, 1]

// Two closures share one captured variable.
var getter
var setter
{
  var shared = "initial"
  getter = Fn.new { shared }
  setter = Fn.new {|v| shared = v }
}
setter.call("changed")
System.print(getter.call()) // expect: changed

// A variable is captured after its scope ends with its final value.
var f
{
  var a = "before"
  f = Fn.new { a }
  a = "after"
}
System.print(f.call()) // expect: after

// Nested closures reach variables two levels up.
var outer = Fn.new {
  var x = "x"
  return Fn.new {
    var y = "y"
    return Fn.new { x + y }
  }
}
System.print(outer.call().call().call()) // expect: xy

// Each loop iteration gets its own variable.
var fns = []
var i = 0
while (i < 3) {
  var j = i
  fns.add(Fn.new { j })
  i = i + 1
}
System.print(fns.map {|fn| fn.call() }.toList) // expect: [0, 1, 2]

// Closing over a parameter.
var adder = Fn.new {|n| Fn.new {|x| x + n } }
var add5 = adder.call(5)
System.print(add5.call(10)) // expect: 15

// Closures in methods capture locals but read fields through this.
class Box {
  construct new(v) { _v = v }
  makeGetter() {
    var local = "local"
    return Fn.new { "%(_v) %(local)" }
  }
  v=(value) { _v = value }
}
var box = Box.new("one")
var g = box.makeGetter()
box.v = "two"
System.print(g.call()) // expect: two local

// A closure keeps its captured variables alive after the function returns.
var make = Fn.new {
  var list = []
  return Fn.new {|x|
    list.add(x)
    return list
  }
}
var append = make.call()
append.call(1)
System.print(append.call(2)) // expect: [1, 2]
