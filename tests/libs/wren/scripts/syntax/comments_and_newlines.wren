// Line comments run to the end of the line.
System.print("a") // expect: a
/* A block comment /* nests */ and
   spans lines. */
System.print(/* inline */ "b") // expect: b

// A newline ends a statement, except after an infix operator, a comma or an open bracket.
var sum = 1 +
  2
System.print(sum) // expect: 3
var list = [
  1,
  2,
]
System.print(list) // expect: [1, 2]
var map = {
  "k": "v",
}
System.print(map) // expect: {k: v}
System.print(
  "c"
) // expect: c

// A method call may start on the next line.
var count = "hello"
  .count
System.print(count) // expect: 5
var chain = [3, 1, 2]
  .map {|x| x * 2 }
  .toList
System.print(chain) // expect: [6, 2, 4]

// Blank lines and trailing whitespace are fine.


System.print("end")   // expect: end
/* a block comment at the end of the file */
