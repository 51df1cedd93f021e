import "random" for Random

// Seed 12345 gives Wren 0.4.0's sequences: its state is filled by the C library's rand() after
// srand(12345).
var random = Random.new(12345)
System.print(random.float()) // expect: 0.42174239565409
System.print(random.float()) // expect: 0.43244261718137
System.print(random.float()) // expect: 0.16727062165863

random = Random.new(12345)
System.print([random.int(1000), random.int(1000), random.int(1000)]) // expect: [421, 432, 167]

random = Random.new(12345)
System.print(random.float(0)) // expect: 0
System.print(random.float(100)) // expect: 43.244261718137
System.print(random.float(-100)) // expect: -16.727062165863

random = Random.new(12345)
System.print(random.float(3, 4)) // expect: 3.4217423956541
System.print(random.float(-10, 10)) // expect: -1.3511476563726
System.print(random.float(-4, 2)) // expect: -2.9963762700482

random = Random.new(12345)
System.print(random.int(1)) // expect: 0
System.print(random.int(10)) // expect: 4
System.print(random.int(-50)) // expect: -9

random = Random.new(12345)
System.print(random.int(3, 4)) // expect: 3
System.print(random.int(-10, 10)) // expect: -2
System.print(random.int(-4, 2)) // expect: -3

random = Random.new(12345)
var list = (1..5).toList
random.shuffle(list)
System.print(list) // expect: [3, 1, 2, 4, 5]

// A seed is truncated to 32 bits, and a sequence of 16 numbers is the state itself.
System.print(Random.new(12345 + 4294967296).float()) // expect: 0.42174239565409
var words = Random.new((1..16).toList)
var cycled = Random.new([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17])
System.print(words.int() == cycled.int()) // expect: true

// The same seed, as a number or a sequence, gives the same values.
var same = Fn.new {|a, b|
  for (i in 1..100) {
    if (a.float() != b.float()) return false
  }
  return true
}
System.print(same.call(Random.new(123), Random.new(123))) // expect: true
System.print(same.call(Random.new([1, 2, 3]), Random.new([1, 2, 3]))) // expect: true
System.print(same.call(Random.new("appleseed".codePoints), Random.new("appleseed".codePoints))) // expect: true
System.print(same.call(Random.new(1), Random.new(2))) // expect: false

// Values stay in range.
random = Random.new(99)
var inRange = true
for (i in 1..1000) {
  var f = random.float()
  var n = random.int(5, 10)
  var g = random.float(-2, 2)
  if (f < 0 || f >= 1 || n < 5 || n >= 10 || !n.isInteger || g < -2 || g >= 2) inRange = false
}
System.print(inRange) // expect: true
var bits = random.int()
System.print(bits >= 0 && bits < 4294967296 && bits.isInteger) // expect: true

// sample picks one element, or count distinct elements.
random = Random.new(7)
System.print(random.sample(["single"])) // expect: single
System.print(random.sample([], 0)) // expect: []
System.print(random.sample([1, 2, 3], 0)) // expect: []
var picked = random.sample((0...10).toList, 10)
picked.sort()
System.print(picked) // expect: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]
var three = random.sample(["a", "b", "c", "d", "e"], 3)
System.print(three.count) // expect: 3
System.print(three[0] != three[1] && three[1] != three[2] && three[0] != three[2]) // expect: true

// shuffle reaches every permutation of a small list.
var seen = {}
for (i in 1..2000) {
  var l = [1, 2, 3, 4]
  random.shuffle(l)
  seen[l.toString] = true
}
System.print(seen.count) // expect: 24

// A time-seeded generator works too.
var timed = Random.new()
var t = timed.float()
System.print(t >= 0 && t < 1) // expect: true

var try = Fn.new {|fn| System.print(Fiber.new(fn).try()) }
try.call { Random.new(false) } // expect: Seed must be a number or a sequence of numbers.
try.call { Random.new([]) } // expect: Sequence cannot be empty.
try.call { Random.new(["x"]) } // expect: Sequence elements must all be numbers.
try.call { Random.new(1).sample([]) } // expect: Not enough elements to sample.
try.call { Random.new(1).sample([1, 2], 3) } // expect: Not enough elements to sample.
