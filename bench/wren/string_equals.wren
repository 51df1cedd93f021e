// String equality on equal, unequal and different-length strings.
// Inside a block, so the variables are locals like the Lua program's.
{
  var a = "abcdefghijklmnopqrstuvwxyz0123456789"
  var b = "abcdefghijklmnopqrstuvwxyz" + "0123456789"
  var c = "abcdefghijklmnopqrstuvwxyz012345678X"
  var d = "short"
  var count = 0
  for (i in 1..20000000) {
    if (a == b) count = count + 1
    if (a == c) count = count + 1
    if (a == d) count = count + 1
    if (b != c) count = count + 1
  }
  System.print(count)
}
