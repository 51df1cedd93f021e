// A runtime error in an imported module stops the importer.
var fiber = Fiber.new {
  import "./_modules/broken_runtime" for Before
}
System.print(fiber.try()) // expect: module failed
System.print("after") // expect: after
