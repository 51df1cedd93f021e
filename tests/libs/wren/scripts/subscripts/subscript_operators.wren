class Grid {
  construct new(width, height) {
    _width = width
    _cells = List.filled(width * height, 0)
  }
  [x, y] { _cells[y * _width + x] }
  [x, y]=(value) { _cells[y * _width + x] = value }
  static [name] { "static %(name)" }
}

var grid = Grid.new(3, 2)
grid[1, 1] = "center"
System.print(grid[1, 1]) // expect: center
System.print(grid[0, 0]) // expect: 0
// Subscript setters return the assigned value.
System.print(grid[2, 1] = "corner") // expect: corner
System.print(Grid["x"]) // expect: static x

class Single {
  construct new() { _map = {} }
  [key] { _map[key] }
  [key]=(value) { _map[key] = value }
}
var single = Single.new()
single["a"] = 1
single["b"] = single["a"] + 1
System.print(single["b"]) // expect: 2

// Subscripts chain and mix with calls.
var nested = [[1, 2], [3, [4, 5]]]
System.print(nested[1][1][0]) // expect: 4
nested[1][1][1] = "five"
System.print(nested) // expect: [[1, 2], [3, [4, five]]]
System.print({"k": [10, 20]}["k"][1]) // expect: 20
