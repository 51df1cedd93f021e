// A numeric for loop with arithmetic in the body.
var sum = 0
for (i in 0...100000000) {
  sum = sum + i % 7
}
System.print(sum)
