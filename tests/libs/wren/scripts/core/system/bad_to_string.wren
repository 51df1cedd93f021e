// A toString that does not return a string prints a placeholder instead.
class Bad {
  construct new() {}
  toString { 3 }
}
System.print(Bad.new()) // expect: [invalid toString]
System.write(Bad.new())
System.print() // expect: [invalid toString]
System.printAll(123) // expect runtime error: Num does not implement 'iterate(_)'.
