// Assigning to an imported variable's original does not change the importer's binding.
import "./_modules/shapes" for counter, bump
// expect: shapes loading
System.print(counter) // expect: 0
bump.call()
System.print(counter) // expect: 0
import "./_modules/shapes" for counter as fresh
System.print(fresh) // expect: 1
// The importer may assign its own binding.
counter = 10
System.print(counter) // expect: 10
System.print(bump.call()) // expect: 2
