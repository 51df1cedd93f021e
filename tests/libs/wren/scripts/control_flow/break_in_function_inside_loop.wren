// A function body inside a loop is not part of the loop.
for (i in 1..2) {
  var f = Fn.new { break } // expect error
}
