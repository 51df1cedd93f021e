// A runtime error prints its message, then one line per frame, innermost first. Frames of
// the core library's own code are left out.
class Thrower {
  static fail(reason) {
    Fiber.abort(reason) // expect runtime error: failed in a method
  }
  static middle() {
    [1].each {|x| fail("failed in a method") }
  }
}
var run = Fn.new {
  Thrower.middle()
}
run.call()
// Methods are named by signature, functions by the call they were passed to.
// expect trace: [./errors/stack_trace line 5] in fail(_)
// expect trace: [./errors/stack_trace line 8] in each(_) block argument
// expect trace: [./errors/stack_trace line 8] in middle()
// expect trace: [./errors/stack_trace line 12] in new(_) block argument
// expect trace: [./errors/stack_trace line 14] in (script)
