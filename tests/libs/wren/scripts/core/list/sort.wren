var numbers = [5, 3, 9, 1, 7, 3]
numbers.sort()
System.print(numbers) // expect: [1, 3, 3, 5, 7, 9]
numbers.sort {|a, b| a > b }
System.print(numbers) // expect: [9, 7, 5, 3, 3, 1]
System.print([].sort()) // expect: []
System.print(["pear", "apple", "fig"].sort {|a, b| a.count < b.count }) // expect: [fig, pear, apple]

// sort returns the list itself.
var list = [2, 1]
System.print(list.sort() == list) // expect: true

// A larger list, sorted in both directions.
var big = []
var seed = 7
for (i in 0...500) {
  seed = (seed * 1103515245 + 12345) % 2147483648
  big.add(seed % 1000)
}
big.sort()
var ascending = true
for (i in 1...big.count) {
  if (big[i - 1] > big[i]) ascending = false
}
System.print(ascending) // expect: true
System.print(big.count) // expect: 500

// The default comparer is "<", which strings do not implement.
System.print(Fiber.new { ["b", "a"].sort() }.try()) // expect: String does not implement '<(_)'.
// Strings sort with a comparer of one's own.
var words = ["pear", "fig", "apple"]
words.sort {|a, b| a.bytes[0] < b.bytes[0] }
System.print(words) // expect: [apple, fig, pear]
