// A script saved with Windows line endings.
var greeting = "crlf"
class Foo {
  static bar {
    return "ok"
  }
}
System.print(greeting) // expect: crlf
System.print(Foo.bar) // expect: ok
var list = [
  1,
  2
]
System.print(list.count) // expect: 2
