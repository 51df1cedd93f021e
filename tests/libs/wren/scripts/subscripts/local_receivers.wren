// Subscripts whose receiver and index are both locals, for every kind of receiver.
class Grid {
  construct new() {}
  [i] { "cell %(i)" }
}

{
  var list = ["a", "b", "c"]
  var map = {1: "one", "k": "kay", null: "nil", 2.5: "half"}
  var str = "héllo"
  var grid = Grid.new()
  var results = []
  for (i in [0, 2, -1, -3]) results.add(list[i])
  System.print(results) // expect: [a, c, c, a]
  for (k in [1, "k", null, 2.5, 3, "missing"]) {
    var v = map[k]
    results.add(v)
  }
  System.print(results[4..-1]) // expect: [one, kay, nil, half, null, null]
  var r = 1..2
  var index = 1
  System.print([str[index], str[r], grid[index], list[r]]) // expect: [é, é, cell 1, [b, c]]
  // A subscript right after another local: `sum + list[i]`, and one whose index is chosen by a jump.
  var total = 100
  var pick = true
  var j = 0
  System.print([total + list.count, total - results.count, index + [10, 20][index]]) // expect: [103, 90, 21]
  System.print(str + list[index] + list[pick ? index : j] + list[pick ? j : index]) // expect: héllobba
  System.print([str + str[index], str + grid[index], str + map[index]]) // expect: [hélloé, héllocell 1, hélloone]
  var k = 0
  var steps = []
  while (k < 3 && index + [0, 1, 2, 3][k] < 4) {
    steps.add(k)
    k = k + 1
  }
  System.print(steps) // expect: [0, 1, 2]
  var big = []
  for (i in 0...1000) big.add(i * 2)
  var sum = 0
  for (i in 0...1000) sum = sum + big[i]
  System.print(sum) // expect: 999000
}

// Bad indexes are runtime errors from List's own subscript.
Fn.new {
  var list = [1, 2]
  var i = 1.5
  var j = 2
  var k = "x"
  var at = Fn.new {|l, x| l[x] }
  System.print(Fiber.new { at.call(list, i) }.try()) // expect: Subscript must be an integer.
  System.print(Fiber.new { at.call(list, j) }.try()) // expect: Subscript out of bounds.
  System.print(Fiber.new { at.call(null, j) }.try()) // expect: Null does not implement '[_]'.
  list[k] // expect runtime error: Subscript must be a number or a range.
}.call()
