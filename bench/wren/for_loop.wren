// A numeric for loop with arithmetic in the body.
// Inside a block, so the variables are locals like the Lua program's.
{
  var sum = 0
  for (i in 0...100000000) {
    sum = sum + i % 7
  }
  System.print(sum)
}
