System.print("main start") // expect: main start
import "./_modules/shapes" for Square, Circle, Version
// expect: shapes loading
System.print(Version) // expect: 1.0
System.print(Square.new(3).area) // expect: 9
System.print(Circle.new(1).area) // expect: 3

// A module runs once: importing it again reuses it.
import "./_modules/shapes" for bump
System.print(bump.call()) // expect: 1
System.print(bump.call()) // expect: 2

// Imported names are copies of the module's variables at import time.
import "./_modules/shapes" for counter
System.print(counter) // expect: 2

// "as" renames an imported variable.
import "./_modules/shapes" for Square as Box, Version as V
System.print(Box.new(2).area) // expect: 4
System.print(V) // expect: 1.0

// An import without "for" runs the module but binds nothing.
import "./_modules/sub/relative"
import "./_modules/sub/relative" for SubValue
System.print(SubValue) // expect: sub sees version 1.0

// Paths are normalised: these name the same module as "./_modules/shapes".
import "./_modules/sub/../shapes" for bump as bump2
System.print(bump2.call()) // expect: 3

// Imports inside a block or function bind locals.
{
  import "./_modules/shapes" for Version as LocalVersion
  System.print(LocalVersion) // expect: 1.0
}
var f = Fn.new {
  import "./_modules/shapes" for Circle as C
  return C.new(2).area
}
System.print(f.call()) // expect: 12
