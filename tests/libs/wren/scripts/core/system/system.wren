System.print("print") // expect: print
System.print() // expect: 
System.print(123) // expect: 123
System.print([1, "a"]) // expect: [1, a]
System.write("write")
System.write(" more")
System.print() // expect: write more
System.print(System.write("returns")) // expect: returnsreturns
System.printAll(["a", 1, null, true]) // expect: a1nulltrue
System.printAll([]) // expect: 
System.writeAll([1, 2, 3])
System.print() // expect: 123
System.print(System.print("value")) // expect: value
                                    // expect: value

// print uses the object's toString.
class Named {
  construct new() {}
  toString { "I am named" }
}
System.print(Named.new()) // expect: I am named
System.printAll([Named.new(), "!"]) // expect: I am named!

// clock is a number of seconds that does not go backwards.
var start = System.clock
System.print(start is Num) // expect: true
var later = System.clock
System.print(later >= start) // expect: true

// gc runs a collection and returns nothing useful; values stay intact.
var keep = [1, 2, 3]
System.gc()
System.print(keep) // expect: [1, 2, 3]
