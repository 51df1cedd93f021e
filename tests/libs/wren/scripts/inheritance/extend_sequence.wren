// User classes may extend Sequence and get its methods through iterate and iteratorValue.
class Countdown is Sequence {
  construct new(from) { _from = from }
  iterate(i) {
    if (i == null) return _from
    if (i <= 1) return false
    return i - 1
  }
  iteratorValue(i) { i }
}
var c = Countdown.new(4)
System.print(c.toList) // expect: [4, 3, 2, 1]
System.print(c.map {|x| x * 10 }.toList) // expect: [40, 30, 20, 10]
System.print(c.where {|x| x % 2 == 0 }.toList) // expect: [4, 2]
System.print(c.count) // expect: 4
System.print(c.contains(3)) // expect: true
System.print(c.join("-")) // expect: 4-3-2-1
System.print(c is Sequence) // expect: true
for (x in c) System.print(x)
// expect: 4
// expect: 3
// expect: 2
// expect: 1
