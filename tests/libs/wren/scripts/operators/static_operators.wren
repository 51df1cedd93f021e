// Operators can be defined on the class itself, and "is" is an ordinary overridable method.
class Unit {
  static +(other) { "Unit plus %(other)" }
  static <(other) { "Unit less %(other)" }
  static ==(other) { "Unit equals %(other)" }
  static -{ "minus Unit" }
  static !{ "not Unit" }
  static [index] { "Unit at %(index)" }
  static [a, b]=(value) { "set %(a),%(b) to %(value)" }
  static is(other) { "Unit is %(other)" }
}
System.print(Unit + 1) // expect: Unit plus 1
System.print(Unit < 2) // expect: Unit less 2
System.print(Unit == 3) // expect: Unit equals 3
System.print(-Unit) // expect: minus Unit
System.print(!Unit) // expect: not Unit
System.print(Unit[4]) // expect: Unit at 4
System.print(Unit[5, 6] = 7) // expect: set 5,6 to 7
System.print(Unit is Num) // expect: Unit is Num

class Tagged {
  construct new() {}
  is(other) { other == String }
}
System.print(Tagged.new() is String) // expect: true
System.print(Tagged.new() is Tagged) // expect: false

// Argument lists and subscripts may span lines after commas and before the closing bracket.
class Pair {
  static of(a, b) { "%(a)-%(b)" }
  static [a, b] { "%(a)+%(b)" }
}
System.print(Pair.of("a",

  "b"

  )) // expect: a-b
System.print(Pair["x",
  "y"
  ]) // expect: x+y
