// The cap on call frames counts the frames of every fiber waiting in a chain of calls, so recursion that
// starts a new fiber now and then overflows like any other, instead of taking all memory.
var Depth = 0
class A {
  static r(n) {
    Depth = n
    return n % 100000 == 0 ? Fiber.new { A.r(n + 1) }.call() : A.r(n + 1)
  }
}
System.print(Fiber.new { A.r(1) }.try()) // expect: Stack overflow.
System.print(Depth > 1000000 && Depth < 1048576) // expect: true
