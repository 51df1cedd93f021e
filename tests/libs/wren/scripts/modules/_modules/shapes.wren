// A helper module: runs once, on its first import.
System.print("shapes loading")
var Version = "1.0"
var counter = 0
class Square {
  construct new(side) { _side = side }
  area { _side * _side }
}
class Circle {
  construct new(r) { _r = r }
  area { 3 * _r * _r }
}
var bump = Fn.new {
  counter = counter + 1
  return counter
}
var privateHelper = "not imported"
