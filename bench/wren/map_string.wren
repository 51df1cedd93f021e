// Map with string keys: build keys, insert, look up, remove.
// Inside a block, so the variables are locals like the Lua program's.
{
  var map = {}
  var keys = []
  var n = 200000
  for (i in 1..n) keys.add("key %(i)")
  for (i in 0...n) map[keys[i]] = i
  var sum = 0
  for (round in 1..10) {
    for (key in keys) sum = sum + map[key]
  }
  for (key in keys) map.remove(key)
  System.print(sum)
  System.print(map.count)
}
