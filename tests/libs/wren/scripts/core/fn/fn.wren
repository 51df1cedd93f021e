var f = Fn.new {|a, b, c| [a, b, c] }
System.print(f.arity) // expect: 3
System.print(Fn.new {}.arity) // expect: 0
System.print(f.call(1, 2, 3)) // expect: [1, 2, 3]
System.print(f.call(1, 2, 3, 4, 5)) // expect: [1, 2, 3]
System.print(f.toString) // expect: <fn>
System.print(f is Fn) // expect: true
System.print(Fn.new { "x" }.call()) // expect: x

// call works for every arity up to 16.
var sixteen = Fn.new {|a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p| [a, p] }
System.print(sixteen.call(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)) // expect: [1, 16]

System.print(Fiber.new { Fn.new(1) }.try()) // expect: Argument must be a function.
System.print(Fiber.new { f.call(1) }.try()) // expect: Function expects more arguments.
// A function returned from a method is a closure like any other.
class Maker {
  static make(n) { Fn.new { n } }
}
System.print(Maker.make(7).call()) // expect: 7
