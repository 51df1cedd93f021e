System.print("one") // expect: one
var list = [1, 2]
System.print("two") // expect: two
list.removeAt(5) // expect runtime error: Index out of bounds.
// expect trace: [./errors/runtime_error_in_module_code line 4] in (script)
System.print("never printed")
