// Attributes with "#!" are kept at runtime; plain "#" ones are compiled out.
#!tag
#!version = 2
#!label = "main"
#!ratio = 0.5
#!enabled = false
#!kind = name
#!tag = again
#!ui(width = 100, height, title = "Window")
#!ui(width = 200)
#compiled_out
class Widget {
  #!getter
  size { 1 }

  size() { 2 }

  #!doc = "takes two"
  #!checks(min = 0, max = 10)
  resize(w, h) {}

  #!factory
  static create() {}

  #only_at_compile_time
  hidden() {}

  construct new() {}
}

var attrs = Widget.attributes
System.print(attrs.type.name) // expect: ClassAttributes
System.print(attrs is ClassAttributes) // expect: true

// Ungrouped keys live in the group keyed by null; each key holds a list of values in source order.
var plain = attrs.self[null]
System.print(plain.count) // expect: 6
System.print(plain["tag"]) // expect: [null, again]
System.print(plain["version"][0] is Num) // expect: true
System.print(plain["version"]) // expect: [2]
System.print(plain["label"][0] is String) // expect: true
System.print(plain["ratio"]) // expect: [0.5]
System.print(plain["enabled"][0] is Bool) // expect: true
System.print(plain["enabled"]) // expect: [false]
// A bare name as a value is stored as a string.
System.print(plain["kind"][0] is String) // expect: true
System.print(plain["kind"]) // expect: [name]
System.print(plain.containsKey("compiled_out")) // expect: false

// Grouped keys collect across repeated groups.
var ui = attrs.self["ui"]
System.print(ui.count) // expect: 3
System.print(ui["width"]) // expect: [100, 200]
System.print(ui["height"]) // expect: [null]
System.print(ui["title"]) // expect: [Window]
System.print(attrs.self.count) // expect: 2

// Method attributes are keyed by signature; statics start with "static ".
var methods = attrs.methods
System.print(methods["size"]) // expect: {null: {getter: [null]}}
System.print(methods["size()"]) // expect: null
System.print(methods["resize(_,_)"][null]) // expect: {doc: [takes two]}
System.print(methods["resize(_,_)"]["checks"]["min"]) // expect: [0]
System.print(methods["resize(_,_)"]["checks"]["max"]) // expect: [10]
System.print(methods["static create()"][null]) // expect: {factory: [null]}
System.print(methods["hidden()"]) // expect: null
System.print(methods.count) // expect: 3

// Classes without runtime attributes have none.
class Plain {}
System.print(Plain.attributes) // expect: null
#only_compile
class CompileOnly {
  #also_compile
  method() {}
}
System.print(CompileOnly.attributes) // expect: null

// Only class attributes: methods is null. Only method attributes: self is null.
#!solo
class ClassOnly {}
System.print(ClassOnly.attributes.methods) // expect: null
class MethodOnly {
  #!marked
  m() {}
}
System.print(MethodOnly.attributes.self) // expect: null
System.print(MethodOnly.attributes.methods["m()"]) // expect: {null: {marked: [null]}}

// Attributes belong to the class that declares them; subclasses do not inherit them.
class SubWidget is Widget {
  construct new() { super() }
}
System.print(SubWidget.attributes) // expect: null
