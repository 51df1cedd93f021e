// A module variable referenced in a function but never declared is an error reported
// at the reference once the module ends.
var f = Fn.new {
  System.print(neverDeclared) // expect error
}
