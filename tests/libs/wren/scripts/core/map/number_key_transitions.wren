// A map of consecutive number keys that then gets a key breaking the pattern: every case must keep all keys
// findable, the insertion order, and later inserts and removals working. Each case runs on a fresh map and
// on one that already holds a string key, and both must print the same.

// Checks every entry is found under its key and that nothing else is counted.
var consistent = Fn.new {|m|
  var n = 0
  for (entry in m) {
    if (!m.containsKey(entry.key) || m[entry.key] != entry.value) return "lost %(entry.key)"
    n = n + 1
  }
  return n == m.count ? "ok" : "count %(m.count) but %(n) entries"
}

var cases = [
  ["append next",       Fn.new {|m| m[15] = "x" }],
  ["update in place",   Fn.new {|m| m[12] = "x" }],
  ["gap",               Fn.new {|m| m[17] = "x" }],
  ["before base",       Fn.new {|m| m[9] = "x" }],
  ["string key",        Fn.new {|m| m["s"] = "x" }],
  ["null key",          Fn.new {|m| m[null] = "x" }],
  ["fraction",          Fn.new {|m| m[12.5] = "x" }],
  ["fraction past end", Fn.new {|m| m[15.5] = "x" }],
  ["re-add middle",     Fn.new {|m|
    m.remove(12)
    m[12] = "x"
  }],
  ["re-add first",      Fn.new {|m|
    m.remove(10)
    m[10] = "x"
  }],
  ["re-add last",       Fn.new {|m|
    m.remove(14)
    m[14] = "x"
  }],
  ["re-add two last",   Fn.new {|m|
    m.remove(13)
    m.remove(14)
    m[14] = "x"
    m[13] = "y"
  }],
]

for (padded in [false, true]) {
  System.print(padded ? "with a string key first" : "fresh")
  for (c in cases) {
    var m = {}
    if (padded) m["pad"] = 0
    for (k in 10..14) m[k] = k * 10
    c[1].call(m)
    if (padded) m.remove("pad")
    var before = "%(m.keys.toList) %(m.values.toList) %(consistent.call(m))"
    // The map keeps working after the change: more inserts, updates and removals.
    for (k in 15..20) m[k] = k * 10
    m[11] = "u"
    m.remove(16)
    m.remove(10)
    System.print("%(c[0]): %(before); %(m.keys.toList) %(consistent.call(m))")
  }
}
// expect: fresh
// expect: append next: [10, 11, 12, 13, 14, 15] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: update in place: [10, 11, 12, 13, 14] [100, 110, x, 130, 140] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: gap: [10, 11, 12, 13, 14, 17] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 17, 15, 18, 19, 20] ok
// expect: before base: [10, 11, 12, 13, 14, 9] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 9, 15, 17, 18, 19, 20] ok
// expect: string key: [10, 11, 12, 13, 14, s] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, s, 15, 17, 18, 19, 20] ok
// expect: null key: [10, 11, 12, 13, 14, null] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, null, 15, 17, 18, 19, 20] ok
// expect: fraction: [10, 11, 12, 13, 14, 12.5] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 12.5, 15, 17, 18, 19, 20] ok
// expect: fraction past end: [10, 11, 12, 13, 14, 15.5] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 15.5, 15, 17, 18, 19, 20] ok
// expect: re-add middle: [10, 11, 13, 14, 12] [100, 110, 130, 140, x] ok; [11, 13, 14, 12, 15, 17, 18, 19, 20] ok
// expect: re-add first: [11, 12, 13, 14, 10] [110, 120, 130, 140, x] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: re-add last: [10, 11, 12, 13, 14] [100, 110, 120, 130, x] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: re-add two last: [10, 11, 12, 14, 13] [100, 110, 120, x, y] ok; [11, 12, 14, 13, 15, 17, 18, 19, 20] ok
// expect: with a string key first
// expect: append next: [10, 11, 12, 13, 14, 15] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: update in place: [10, 11, 12, 13, 14] [100, 110, x, 130, 140] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: gap: [10, 11, 12, 13, 14, 17] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 17, 15, 18, 19, 20] ok
// expect: before base: [10, 11, 12, 13, 14, 9] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 9, 15, 17, 18, 19, 20] ok
// expect: string key: [10, 11, 12, 13, 14, s] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, s, 15, 17, 18, 19, 20] ok
// expect: null key: [10, 11, 12, 13, 14, null] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, null, 15, 17, 18, 19, 20] ok
// expect: fraction: [10, 11, 12, 13, 14, 12.5] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 12.5, 15, 17, 18, 19, 20] ok
// expect: fraction past end: [10, 11, 12, 13, 14, 15.5] [100, 110, 120, 130, 140, x] ok; [11, 12, 13, 14, 15.5, 15, 17, 18, 19, 20] ok
// expect: re-add middle: [10, 11, 13, 14, 12] [100, 110, 130, 140, x] ok; [11, 13, 14, 12, 15, 17, 18, 19, 20] ok
// expect: re-add first: [11, 12, 13, 14, 10] [110, 120, 130, 140, x] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: re-add last: [10, 11, 12, 13, 14] [100, 110, 120, 130, x] ok; [11, 12, 13, 14, 15, 17, 18, 19, 20] ok
// expect: re-add two last: [10, 11, 12, 14, 13] [100, 110, 120, x, y] ok; [11, 12, 14, 13, 15, 17, 18, 19, 20] ok
