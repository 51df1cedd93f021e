var name = "Wren"
System.print("Hello, %(name)!") // expect: Hello, Wren!
System.print("Math %(3 + 4 * 5) is fun") // expect: Math 23 is fun
System.print("%(1)%(2)%(3)") // expect: 123
System.print("%("a")") // expect: a
System.print("start %(null) %(true) %([1, 2]) %(1..3) end") // expect: start null true [1, 2] 1..3 end

// Arbitrary expressions, including calls with block arguments.
System.print("wow %((1..3).map {|n| n * n }.join())") // expect: wow 149

// Nested interpolation.
System.print("outer %("inner %(1 + 1) done") end") // expect: outer inner 2 done end
System.print("%("%("%(42)")")") // expect: 42

// Parentheses inside the expression are balanced.
System.print("%((1 + 2) * (3 + 4))") // expect: 21

// toString is called on the value.
class Point {
  construct new(x, y) {
    _x = x
    _y = y
  }
  toString { "(%(_x), %(_y))" }
}
System.print("p = %(Point.new(1, 2))") // expect: p = (1, 2)

// An escaped percent sign starts no interpolation.
System.print("100\%(not code)") // expect: 100%(not code)
System.print("50\% off") // expect: 50% off

// Interpolation nests eight levels deep.
System.print("0 %("1 %("2 %("3 %("4 %("5 %("6 %("7 %(8)")")")")")")")") // expect: 0 1 2 3 4 5 6 7 8
