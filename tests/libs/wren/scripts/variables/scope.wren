var a = "outer"
{
  var a = "inner"
  System.print(a) // expect: inner
  {
    var a = "innermost"
    System.print(a) // expect: innermost
  }
  System.print(a) // expect: inner
}
System.print(a) // expect: outer

// Declaring without an initializer gives null.
var b
System.print(b) // expect: null

// Assignment is an expression that returns the assigned value.
var c = 1
System.print(c = 2) // expect: 2
var d = c = 3
System.print("%(c) %(d)") // expect: 3 3

// A local's initializer sees the outer variable of the same name.
var e = "module"
{
  var e = e + " shadowed"
  System.print(e) // expect: module shadowed
}

// Names are case-sensitive and may contain digits and underscores.
var Name = 1
var name = 2
var name_2 = 3
System.print([Name, name, name_2]) // expect: [1, 2, 3]

// Capitalised module variables used inside a function may be declared later in the file.
var show = Fn.new { Later }
var Later = "declared after use"
System.print(show.call()) // expect: declared after use

// A local may shadow a core class name inside a block.
{
  var List = "not the class"
  System.print(List) // expect: not the class
}
System.print(List.new().count) // expect: 0
