// A module that is still loading is visible to modules it imports, with the variables defined so far.
import "./_modules/cycle_a" for A
// expect: a start
// expect: b start
// expect: b sees a value
// expect: a sees b value
System.print(A) // expect: a value
