// A range with a NaN end equals no other range, not even one of the same ends, yet it is a key of its own
// that finds its value again. A NaN number is one key with itself: the same NaN finds it.
var nanToOne = (0/0)..1
var m = {}
m[nanToOne] = "kept"
for (i in 1..3) m[(0/0)..1] = i
System.print([m.count, m[nanToOne], m[(0/0)..1], m.containsKey(nanToOne)]) // expect: [4, kept, null, true]
System.print([m.remove(nanToOne), m.count, m.containsKey(nanToOne)]) // expect: [kept, 3, false]

var n = {}
n[Num.nan] = 1
n[Num.nan] = 2
System.print([n.count, n[Num.nan], n.containsKey(Num.nan)]) // expect: [1, 2, true]
