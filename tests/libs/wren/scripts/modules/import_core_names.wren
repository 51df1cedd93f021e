// Every module sees the core classes without importing them.
import "./_modules/shapes" for Square
// expect: shapes loading
System.print([Object, Num, String, List, Map, Range, Fn, Fiber, System, Sequence, Bool, Null, Class].count) // expect: 13
