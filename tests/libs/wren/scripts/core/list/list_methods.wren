var list = [1, 2, 3]
System.print(list.count) // expect: 3
System.print(list) // expect: [1, 2, 3]
System.print([]) // expect: []
System.print(List.new()) // expect: []
System.print(List.filled(3, "x")) // expect: [x, x, x]
System.print(List.filled(0, "x")) // expect: []
System.print(["a", [1, "b"], null, true, 1.5, 1..2, {}]) // expect: [a, [1, b], null, true, 1.5, 1..2, {}]

// add returns the added item; addAll returns its argument.
System.print(list.add(4)) // expect: 4
System.print(list.addAll([5, 6])) // expect: [5, 6]
System.print(list) // expect: [1, 2, 3, 4, 5, 6]
list.addAll(7..8)
System.print(list) // expect: [1, 2, 3, 4, 5, 6, 7, 8]

// insert counts negative indexes from the end, after insertion.
var letters = ["a", "b", "c"]
System.print(letters.insert(1, "x")) // expect: x
System.print(letters) // expect: [a, x, b, c]
letters.insert(4, "end")
letters.insert(-1, "last")
letters.insert(-3, "mid")
System.print(letters) // expect: [a, x, b, c, mid, end, last]
letters.insert(0, "first")
System.print(letters[0]) // expect: first

// removeAt and remove.
var r = ["a", "b", "c", "d"]
System.print(r.removeAt(1)) // expect: b
System.print(r.removeAt(-1)) // expect: d
System.print(r) // expect: [a, c]
var values = [1, 2, 3, 2]
System.print(values.remove(2)) // expect: 2
System.print(values) // expect: [1, 3, 2]
System.print(values.remove(9)) // expect: null
System.print(values) // expect: [1, 3, 2]

// indexOf finds the first equal element.
System.print([1, 2, 3, 2].indexOf(2)) // expect: 1
System.print([1, 2].indexOf(5)) // expect: -1
System.print(["a", "b"].indexOf("a" + "")) // expect: 0

// swap exchanges two elements; negative indexes count from the end.
var sw = [0, 1, 2, 3, 4]
sw.swap(0, 3)
System.print(sw) // expect: [3, 1, 2, 0, 4]
sw.swap(-1, 2)
System.print(sw) // expect: [3, 1, 4, 0, 2]

// clear.
sw.clear()
System.print(sw) // expect: []
System.print(sw.count) // expect: 0

// + makes a new list; * repeats.
var left = [1, 2]
var joined = left + [3]
System.print(joined) // expect: [1, 2, 3]
System.print(left) // expect: [1, 2]
System.print(left + (3..4)) // expect: [1, 2, 3, 4]
System.print([1, 2] * 2) // expect: [1, 2, 1, 2]
System.print([1] * 0) // expect: []

// Subscripts.
var sub = ["a", "b", "c", "d", "e"]
System.print(sub[0]) // expect: a
System.print(sub[-1]) // expect: e
System.print(sub[1..3]) // expect: [b, c, d]
System.print(sub[1...3]) // expect: [b, c]
System.print(sub[3..1]) // expect: [d, c, b]
System.print(sub[-2..-1]) // expect: [d, e]
System.print(sub[2..-1]) // expect: [c, d, e]
System.print(sub[5...5]) // expect: []
sub[0] = "A"
sub[-1] = "E"
System.print(sub) // expect: [A, b, c, d, E]

// Lists compare by identity and are truthy.
System.print([1] == [1]) // expect: false
var same = [1]
System.print(same == same) // expect: true
System.print(!![]) // expect: true

// iterate and iteratorValue.
System.print([].iterate(null)) // expect: false
System.print(["a"].iterate(null)) // expect: 0
System.print(["a"].iterate(0)) // expect: false
System.print(["a", "b"].iteratorValue(1)) // expect: b

// A list can contain itself.
var selfish = [1]
selfish.add(selfish)
System.print(selfish.count) // expect: 2
System.print(selfish[1][1][0]) // expect: 1
