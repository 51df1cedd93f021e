import "meta" for Meta

var a = 2
var b = 3

// eval compiles and runs code in the calling module, which sees and sets its variables.
Meta.eval("System.print(a * b)") // expect: 6
var y
Meta.eval("y = a + b")
System.print(y) // expect: 5
Meta.eval("""
  var local = "multi-line source"
  System.print(local)
""") // expect: multi-line source

// compileExpression returns a closure that returns the expression's value.
var expr = Meta.compileExpression("a * 10 + b")
System.print(expr is Fn) // expect: true
System.print(expr.call()) // expect: 23
a = 5
System.print(expr.call()) // expect: 53

// compile returns a closure for statements; a return gives its value.
var code = Meta.compile("return [a, b]")
System.print(code.call()) // expect: [5, 3]
var makeClass = Meta.compile("""
  class Generated {
    static hello { "hello from generated code" }
  }
  return Generated
""")
System.print(makeClass.call().hello) // expect: hello from generated code

// getModuleVariables lists the module's variables, core names and imports included, even
// ones declared later in the file.
var names = Meta.getModuleVariables("./meta/meta")
System.print(names.contains("Object")) // expect: true
System.print(names.contains("System")) // expect: true
System.print(names.contains("Meta")) // expect: true
System.print(names.contains("names")) // expect: true
System.print(names.contains("declaredLater")) // expect: true
// Code run by eval and compile defines module variables of the calling module.
System.print(names.contains("local")) // expect: true
System.print(names.contains("Generated")) // expect: true
System.print(names.contains("notAVariable")) // expect: false
System.print(Meta.getModuleVariables("meta").contains("Meta")) // expect: true
var declaredLater = 1

var try = Fn.new {|fn| System.print(Fiber.new(fn).try()) }
try.call { Meta.eval("!!") } // expect: Could not compile source code.
try.call { Meta.eval(123) } // expect: Source code must be a string.
try.call { Meta.compile(123) } // expect: Source code must be a string.
try.call { Meta.compileExpression(null) } // expect: Source code must be a string.
try.call { Meta.getModuleVariables(123) } // expect: Module name must be a string.
try.call { Meta.getModuleVariables("unknown") } // expect: Could not find a module named 'unknown'.
// A runtime error inside evaluated code is an ordinary runtime error.
try.call { Meta.eval("Fiber.abort(\"from eval\")") } // expect: from eval
