// Map with number keys: insert, look up, remove.
// Inside a block, so the variables are locals like the Lua program's.
{
  var map = {}
  var n = 2000000
  for (i in 1..n) map[i] = i
  var sum = 0
  for (round in 1..10) {
    for (i in 1..n) sum = sum + map[i]
  }
  for (i in 1..n) map.remove(i)
  System.print(sum)
  System.print(map.count)
}
