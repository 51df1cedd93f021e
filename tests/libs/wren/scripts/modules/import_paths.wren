// "../" climbs out of the importing module's folder.
import "../errors/_failing" for fail
System.print(fail is Fn) // expect: true

// Built-in modules are shared: every importer gets the same classes.
import "random" for Random
import "./_modules/uses_random" for RandomFromModule
System.print(Object.same(Random, RandomFromModule)) // expect: true

// A module imported under two spellings of its path is loaded once.
import "./_modules/shapes" for Version
// expect: shapes loading
import "./_modules/../_modules/shapes" for Version as Again
System.print(Object.same(Version, Again)) // expect: true
