var noParams = Fn.new { "no params" }
System.print(noParams.call()) // expect: no params

var add = Fn.new {|a, b| a + b }
System.print(add.call(1, 2)) // expect: 3
System.print(add.arity) // expect: 2
System.print(noParams.arity) // expect: 0

// A body on one line returns its expression's value; a block body returns null unless it returns.
var expr = Fn.new { 1 + 1 }
var block = Fn.new {
  1 + 1
}
var explicit = Fn.new {
  return 3
}
var bare = Fn.new {
  return
}
System.print([expr.call(), block.call(), explicit.call(), bare.call()]) // expect: [2, null, 3, null]

// Extra arguments are ignored.
System.print(add.call(1, 2, 3)) // expect: 3

// Functions are first-class values.
var apply = Fn.new {|f, x| f.call(x) }
System.print(apply.call(Fn.new {|n| n * 10 }, 4)) // expect: 40
System.print(Fn.new {} is Fn) // expect: true
System.print(add.type) // expect: Fn
System.print(add == add) // expect: true
System.print(Fn.new { 1 } == Fn.new { 1 }) // expect: false

// Recursion through a variable declared before the function.
var fib
fib = Fn.new {|n| n < 2 ? n : fib.call(n - 1) + fib.call(n - 2) }
System.print(fib.call(20)) // expect: 6765

// Parameters shadow outer names.
var a = "outer"
var shadow = Fn.new {|a| a }
System.print(shadow.call("param")) // expect: param

// A return at the top level of a function body ends it.
var early = Fn.new {|n|
  if (n > 0) return "positive"
  return "not positive"
}
System.print(early.call(1)) // expect: positive
System.print(early.call(-1)) // expect: not positive
