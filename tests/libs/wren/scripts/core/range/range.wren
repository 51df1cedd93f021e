var inclusive = 1..4
var exclusive = 1...4
System.print(inclusive) // expect: 1..4
System.print(exclusive) // expect: 1...4
System.print(inclusive.from) // expect: 1
System.print(inclusive.to) // expect: 4
System.print(inclusive.min) // expect: 1
System.print(inclusive.max) // expect: 4
System.print(inclusive.isInclusive) // expect: true
System.print(exclusive.isInclusive) // expect: false
System.print(inclusive.toList) // expect: [1, 2, 3, 4]
System.print(exclusive.toList) // expect: [1, 2, 3]

// Backwards ranges.
var down = 4..1
System.print(down.from) // expect: 4
System.print(down.min) // expect: 1
System.print(down.max) // expect: 4
System.print(down.toList) // expect: [4, 3, 2, 1]
System.print((4...1).toList) // expect: [4, 3, 2]
System.print((1...1).toList) // expect: []
System.print((1..1).toList) // expect: [1]

// Fractional bounds step by one from the start.
System.print((1.5..3.5).toList) // expect: [1.5, 2.5, 3.5]
System.print((1.2..3.4).toList) // expect: [1.2, 2.2, 3.2]
System.print(1.2..3.4) // expect: 1.2..3.4
System.print((-2..2).toList) // expect: [-2, -1, 0, 1, 2]

// Ranges are equal by value.
System.print(1..2 == 1..2) // expect: true
System.print((1..2) == (1...2)) // expect: false
System.print((1..2) != (1..3)) // expect: true

// Sequence methods.
System.print((1..5).map {|x| x * x }.toList) // expect: [1, 4, 9, 16, 25]
System.print((1..10).where {|x| x % 3 == 0 }.toList) // expect: [3, 6, 9]
System.print((1..4).reduce {|a, b| a * b }) // expect: 24
System.print((1..3).contains(2)) // expect: true
System.print((1..3).count) // expect: 3
System.print((1..0).isEmpty) // expect: false
System.print((1...1).isEmpty) // expect: true

// iterate and iteratorValue.
System.print((1..3).iterate(null)) // expect: 1
System.print((1..3).iterate(1)) // expect: 2
System.print((1..3).iterate(3)) // expect: false
System.print((1...3).iterate(2)) // expect: false
System.print((3..1).iterate(2)) // expect: 1
System.print((1..3).iteratorValue(2)) // expect: 2
System.print((1...1).iterate(null)) // expect: false
