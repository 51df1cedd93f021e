// Sixteen parameters is the most a function or method may take.
var f = Fn.new {|a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p| a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p }
System.print(f.call(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)) // expect: 136

class Sixteen {
  static sum(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) { a + p }
  static [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p] { a * p }
}
System.print(Sixteen.sum(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)) // expect: 17
System.print(Sixteen[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]) // expect: 16
