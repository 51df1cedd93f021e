var map = {"one": 1, "two": 2, "three": 3}
System.print(map.count) // expect: 3
System.print(map["two"]) // expect: 2
System.print(map["missing"]) // expect: null
System.print(map.containsKey("one")) // expect: true
System.print(map.containsKey("four")) // expect: false
System.print(map.containsKey(1)) // expect: false
System.print({}) // expect: {}
System.print(Map.new()) // expect: {}
System.print({}.count) // expect: 0
System.print(map.isEmpty) // expect: false
System.print({}.isEmpty) // expect: true

// Setting returns the value; overwriting keeps the count.
System.print(map["four"] = 4) // expect: 4
map["one"] = "uno"
System.print(map.count) // expect: 4
System.print(map["one"]) // expect: uno

// remove returns the removed value, or null.
System.print(map.remove("two")) // expect: 2
System.print(map.remove("two")) // expect: null
System.print(map.count) // expect: 3
System.print(map.containsKey("two")) // expect: false

// clear.
var cleared = {1: 2}
cleared.clear()
System.print(cleared.count) // expect: 0
System.print(cleared[1]) // expect: null

// Values of any kind; null is a value, distinct from a missing key.
var nulls = {"n": null}
System.print(nulls.containsKey("n")) // expect: true
System.print(nulls["n"]) // expect: null

// Keys may be any value type: null, Bool, Num, String, Range, Class, and compare by value.
var keys = {null: "null", true: "true", false: "false", 0: "zero", 1.5: "one and a half", "s": "string", (1..3): "range", List: "List class"}
System.print(keys[null]) // expect: null
System.print(keys[!false]) // expect: true
System.print(keys[!true]) // expect: false
System.print(keys[2 - 2]) // expect: zero
System.print(keys[3 / 2]) // expect: one and a half
System.print(keys["" + "s"]) // expect: string
System.print(keys[(3 - 2)..3]) // expect: range
System.print(keys[1...3]) // expect: null
System.print(keys[[].type]) // expect: List class
System.print(keys.count) // expect: 8

// Only value types may be keys: not fibers, lists, maps or instances.
var f = Fiber.new {}
System.print(Fiber.new { ({})[f] = 1 }.try()) // expect: Key must be a value type.
System.print(Fiber.new { ({})[[1]] }.try()) // expect: Key must be a value type.
System.print(Fiber.new { ({}).containsKey({}) }.try()) // expect: Key must be a value type.
System.print(Fiber.new { ({}).remove([]) }.try()) // expect: Key must be a value type.
System.print(Fiber.new { ({[]: 1}) }.try()) // expect: Key must be a value type.

// Nested collections print recursively.
System.print({1: {2: [3, {}]}}) // expect: {1: {2: [3, {}]}}
System.print([[], [[]]]) // expect: [[], [[]]]
