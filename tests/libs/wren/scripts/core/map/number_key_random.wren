// Random inserts, updates and removals of mostly consecutive number keys (the shape a map stores most
// compactly), checked step by step against a plain list of [key, value] pairs in insertion order. Queue-like
// and stack-like runs, gaps, re-added keys, fractions, -0 and the odd string key all occur.
import "random" for Random

var random = Random.new(2024)
var find = Fn.new {|ref, key|
  for (i in 0...ref.count) {
    if (ref[i][0] == key) return i
  }
  return -1
}
var failures = 0
var fail = Fn.new {|step, what|
  if (failures < 5) System.print("step %(step): %(what)")
  failures = failures + 1
}

for (run in 0...40) {
  var map = {}
  var ref = []   // [key, value] pairs in insertion order
  var next = random.int(-20, 20)
  var first = next
  for (step in 0...500) {
    var r = random.float()
    var key
    if (r < 0.45) {
      key = next  // the next key: extends a dense map
      next = next + 1
    } else if (r < 0.6) {
      key = first  // the front: a queue's removal point
      first = first + 1
    } else if (r < 0.7) {
      key = next - 1  // the back: a stack's
      next = next - 1
    } else if (r < 0.95) {
      key = random.int(first - 3, next + 3)
    } else {
      key = [0.5, -0, "k", next + 7.25][random.int(4)]
    }
    var at = find.call(ref, key)
    if (random.float() < 0.55) {
      if (at < 0) {
        ref.add([key, step])
      } else {
        ref[at][1] = step
      }
      map[key] = step
    } else {
      var got = map.remove(key)
      var want = at < 0 ? null : ref.removeAt(at)[1]
      if (got != want) fail.call(step, "remove(%(key)) gave %(got), not %(want)")
    }
    // Probe around the key and the ends.
    var probes = [key, first, next, next - 1]
    if (key is Num) probes.addAll([key - 1, key + 1])
    for (probe in probes) {
      var i = find.call(ref, probe)
      var want = i < 0 ? null : ref[i][1]
      if (map[probe] != want || map.containsKey(probe) != (i >= 0)) {
        fail.call(step, "map[%(probe)] is %(map[probe]), not %(want)")
      }
    }
    if (map.count != ref.count) fail.call(step, "count %(map.count), not %(ref.count)")
  }
  // The whole order, at the end of each run.
  var i = 0
  for (entry in map) {
    if (i >= ref.count || ref[i][0] != entry.key || ref[i][1] != entry.value) {
      fail.call(500, "entry %(i) is %(entry.key): %(entry.value)")
    }
    i = i + 1
  }
  if (i != ref.count) fail.call(500, "%(i) entries, not %(ref.count)")
}
System.print("failures: %(failures)") // expect: failures: 0
