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
// expect trace: [errors/stack_trace line 5] in *
// expect trace: [errors/stack_trace line 8] in *
// expect trace: [errors/stack_trace line 8] in *
// expect trace: [errors/stack_trace line 12] in *
// expect trace: [errors/stack_trace line 14] in (script)
