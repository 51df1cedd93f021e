// The trace names the module of each frame; the innermost frame is in the imported module.
import "./_failing" for fail
System.print("imported") // expect: imported
fail.call() // expect runtime error: failure inside a module
// expect trace: [./errors/_failing line 2] in new(_) block argument
// expect trace: [./errors/error_in_imported_module line 4] in (script)
