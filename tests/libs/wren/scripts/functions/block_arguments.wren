class Runner {
  static run(fn) { fn.call() }
  static run(value, fn) { fn.call(value) }
  static twice(fn) {
    fn.call(1)
    fn.call(2)
  }
}

// A block argument follows the call's argument list, or replaces it.
Runner.run { System.print("block") } // expect: block
Runner.run(5) {|n| System.print(n * 2) } // expect: 10
Runner.twice {|n|
  System.print("call %(n)")
}
// expect: call 1
// expect: call 2

// Block arguments work with methods of the core library too.
System.print([1, 2, 3].map {|x| x * x }.toList) // expect: [1, 4, 9]
System.print((1..4).reduce {|a, b| a + b }) // expect: 10

// The block is counted as one more argument in the signature.
class Sig {
  static f(fn) { "f(_)" }
  static f(a, fn) { "f(_,_)" }
}
System.print(Sig.f {}) // expect: f(_)
System.print(Sig.f(1) {}) // expect: f(_,_)

// Spaces around the parameter list are allowed, and a block argument may be empty.
System.print([1, 2].map { |x| x + 1 }.toList) // expect: [2, 3]
System.print(Fn.new { }.call()) // expect: null
System.print(Runner.run {}) // expect: null
// A block argument can itself take a block argument inside.
System.print(Runner.run { Runner.run(3) {|n| n * n } }) // expect: 9
