// A compile error in an imported module is reported with that module's name, then fails the import.
import "./_modules/broken_compile" for x // expect runtime error: Could not compile module './modules/_modules/broken_compile'.
