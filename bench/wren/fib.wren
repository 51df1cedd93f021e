class Fib {
  static get(n) {
    if (n < 2) return n
    return get(n - 1) + get(n - 2)
  }
}

for (i in 1..3) System.print(Fib.get(32))
