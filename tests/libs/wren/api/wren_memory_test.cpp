// The VM under memory pressure: past the heap limit the embedder sets, or when its reallocateFn gives no
// memory, the script that asked gets the runtime error "Out of memory." (a fiber can catch it), nothing
// leaks, and the VM runs the next script.
#include "wren.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The host's allocator and callbacks: counts the blocks the VM holds and their bytes, fails the [failAt]th
// request for memory (allocation or growth), when set, and any request that would take the VM past
// [refuseAbove] bytes, when set.
struct Budget {
  long live = 0;
  long requests = 0;
  long failAt = -1;
  size_t bytes = 0;
  size_t peakBytes = 0;
  size_t refuseAbove = 0;
  std::string out;
  std::vector<std::string> errors;
};

void* BudgetReallocate(void* memory, size_t newSize, void* userData) {
  auto* budget = static_cast<Budget*>(userData);
  const size_t oldBytes = memory != nullptr ? malloc_usable_size(memory) : 0;
  if (newSize == 0) {
    if (memory != nullptr) {
      budget->live--;
      budget->bytes -= oldBytes;
      std::free(memory);
    }
    return nullptr;
  }
  if (++budget->requests == budget->failAt) return nullptr;
  if (budget->refuseAbove != 0 && budget->bytes - oldBytes + newSize > budget->refuseAbove) return nullptr;
  void* result = std::realloc(memory, newSize);
  if (result == nullptr) return nullptr;
  if (memory == nullptr) budget->live++;
  budget->bytes = budget->bytes - oldBytes + malloc_usable_size(result);
  budget->peakBytes = std::max(budget->peakBytes, budget->bytes);
  return result;
}

void BudgetWrite(WrenVM* vm, const char* text) { static_cast<Budget*>(wrenGetUserData(vm))->out += text; }

void BudgetError(WrenVM* vm, WrenErrorType type, const char*, int, const char* message) {
  if (type != WREN_ERROR_STACK_TRACE) static_cast<Budget*>(wrenGetUserData(vm))->errors.emplace_back(message);
}

WrenVM* NewVm(Budget* budget, size_t maxHeapSize) {
  WrenConfiguration config;
  wrenInitConfiguration(&config);
  config.reallocateFn = BudgetReallocate;
  config.writeFn = BudgetWrite;
  config.errorFn = BudgetError;
  config.userData = budget;
  config.maxHeapSize = maxHeapSize;
  return wrenNewVM(&config);
}

// The core library takes about 120 KB.
#ifdef WREN_TEST_GC_STRESS
constexpr size_t kLimit = 512 * 1024;
#else
constexpr size_t kLimit = 16 * 1024 * 1024;
#endif

struct HungryCase {
  const char* name;
  const char* imports;
  const char* body;  // runs until memory runs out; its variables are local, so they die with it
};

class WrenHungry : public ::testing::TestWithParam<HungryCase> {};

TEST_P(WrenHungry, OutOfMemoryIsARuntimeErrorAndTheVmStaysUsable) {
  Budget budget;
  WrenVM* vm = NewVm(&budget, kLimit);
  ASSERT_NE(vm, nullptr);
  std::string uncaught = std::string(GetParam().imports) + "\nFn.new {\n" + GetParam().body + "\n}.call()\n";
  EXPECT_EQ(wrenInterpret(vm, "main", uncaught.c_str()), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(budget.errors.empty());
  EXPECT_EQ(budget.errors[0], "Out of memory.");

  // A fiber catches it like any other error, and the script goes on.
  budget.errors.clear();
  std::string caught = std::string(GetParam().imports) + "\nvar result = Fiber.new {\n" + GetParam().body +
                       "\n}.try()\nSystem.print(result)\nSystem.print([1, 2, 3].map {|x| x * 2 }.toList)\n";
  EXPECT_EQ(wrenInterpret(vm, "other", caught.c_str()), WREN_RESULT_SUCCESS);
  EXPECT_EQ(budget.out, "Out of memory.\n[2, 4, 6]\n");
  EXPECT_TRUE(budget.errors.empty());
  wrenFreeVM(vm);
  EXPECT_EQ(budget.live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WrenHungry,
    ::testing::Values(
        HungryCase{"ListOfLists", "", "var l = []\nwhile (true) l.add([l.count, \"item\"])"},
        HungryCase{"StringDoubling", "", "var s = \"abc\"\nwhile (true) s = s + s"},
        HungryCase{"Interpolation", "", "var s = \"x\"\nwhile (true) s = \"%(s)-%(s)\""},
        HungryCase{"MapGrowth", "", "var m = {}\nvar i = 0.5\nwhile (true) {\n  m[i] = [i]\n  i = i + 1\n}"},
        HungryCase{"FiberHoard", "", "var l = []\nwhile (true) l.add(Fiber.new { l.count })"},
        HungryCase{"ClosureChain", "", "var f = Fn.new { 1 }\nwhile (true) {\n  var g = f\n  f = Fn.new { g.call() }\n}"},
        HungryCase{"ListFilled", "", "var l = List.filled(100000000, 0)"},
        HungryCase{"ListRepeat", "", "var l = [1, 2, 3, 4] * 10000000"},
        HungryCase{"StringRepeat", "", "var s = \"abcdefgh\" * 10000000"},
        HungryCase{"DeepRecursion", "", "var f\nf = Fn.new {|n| f.call(n + 1) }\nf.call(0)"},
        HungryCase{"FiberRecursion", "", "var f\nf = Fn.new { Fiber.new { f.call() }.call() }\nf.call()"},
        HungryCase{"CompiledCode", "import \"meta\" for Meta",
                   "var l = []\n"
                   "while (true) l.add(Meta.compile(\"return [1, 2, 3].map {|x| x + %(l.count) }\"))"},
        HungryCase{"ForeignObjects", "import \"random\" for Random",
                   "var l = []\nwhile (true) l.add(Random.new(l.count))"}),
    [](const ::testing::TestParamInfo<HungryCase>& p) { return std::string(p.param.name); });

// Exercises most of what allocates: classes, closures over fiber locals, fibers that yield, try and
// transfer, lists, maps, strings, the built-in modules and their foreign class, compiling at run time.
constexpr const char* kBusyScript = R"WREN(
import "random" for Random
import "meta" for Meta
class Shape {
  construct new(name, sides) {
    _name = name
    _sides = sides
  }
  name { _name }
  describe() { "%(_name) has %(_sides) sides" }
  static make(n) { (0...n).map {|i| Shape.new("shape%(i)", i) }.toList }
}
var shapes = Shape.make(20)
var byName = {}
for (shape in shapes) byName[shape.name] = shape.describe()
var counter = Fiber.new {
  var count = 0
  while (true) {
    count = count + 1
    Fiber.yield(Fn.new { count })
  }
}
var readers = (1..10).map {|i| counter.call() }.toList
var caught = Fiber.new { Fiber.abort("stop %(readers.count)") }.try()
var main = Fiber.current
var away = Fiber.new { main.transfer(byName.count) }
var transferred = away.transfer()
var random = Random.new(7)
var numbers = (1..50).map {|i| random.int(100) }.toList
var compiled = Meta.compile("return [1, 2, 3].map {|x| x * 3 }.toList")
System.print([readers[-1].call(), caught, transferred, numbers.count, compiled.call(), byName["shape3"]])
)WREN";
constexpr const char* kBusyOutput = "[10, stop 10, 20, 50, [3, 6, 9], shape3 has 3 sides]\n";

TEST(WrenMemory, EveryFailedAllocationIsAnErrorThatLeaksNothing) {
  Budget counting;
  WrenVM* vm = NewVm(&counting, 0);
  ASSERT_NE(vm, nullptr);
  ASSERT_EQ(wrenInterpret(vm, "main", kBusyScript), WREN_RESULT_SUCCESS);
  ASSERT_EQ(counting.out, kBusyOutput);
  wrenFreeVM(vm);
  const long total = counting.requests;
  ASSERT_GT(total, 100);

  // Fail one request at a time, spread over the whole run (VM creation included).
  const long step = total / 1000 + 1;
  int runsThatFailed = 0;
  for (long failAt = 1; failAt <= total; failAt += step) {
    SCOPED_TRACE("request " + std::to_string(failAt));
    Budget budget;
    budget.failAt = failAt;
    vm = NewVm(&budget, 0);
    if (vm == nullptr) {
      EXPECT_EQ(budget.live, 0);
      continue;
    }
    WrenInterpretResult result = wrenInterpret(vm, "main", kBusyScript);
    if (result == WREN_RESULT_SUCCESS) {
      // The failure missed the script (the collector's own memory), or its try() caught it.
      if (budget.out != kBusyOutput) {
        EXPECT_NE(budget.out.find("Out of memory."), std::string::npos) << budget.out;
      }
    } else {
      EXPECT_EQ(result, WREN_RESULT_RUNTIME_ERROR);
      ASSERT_FALSE(budget.errors.empty());
      EXPECT_EQ(budget.errors[0], "Out of memory.");
      runsThatFailed++;
    }
    budget.out.clear();
    EXPECT_EQ(wrenInterpret(vm, "again", "System.print(\"usable\")"), WREN_RESULT_SUCCESS);
    EXPECT_EQ(budget.out, "usable\n");
    wrenFreeVM(vm);
    EXPECT_EQ(budget.live, 0);
  }
  EXPECT_GT(runsThatFailed, 0);
}

TEST(WrenMemory, ALimitTooSmallForTheCoreLibraryGivesNoVm) {
  Budget budget;
  EXPECT_EQ(NewVm(&budget, 4096), nullptr);
  EXPECT_EQ(budget.live, 0);
}

// Small objects share pages: once they die, the pages they filled go back to the host's allocator, apart
// from a small reserve, and the objects' own memory goes with them.
TEST(WrenMemory, PagesOfDeadObjectsGoBackToTheHost) {
#ifdef WREN_TEST_GC_STRESS
  constexpr int kObjects = 20000;  // every allocation collects
#else
  constexpr int kObjects = 400000;
#endif
  Budget budget;
  WrenVM* vm = NewVm(&budget, 0);
  ASSERT_NE(vm, nullptr);
  ASSERT_EQ(wrenInterpret(vm, "main", "var keep = []"), WREN_RESULT_SUCCESS);
  wrenCollectGarbage(vm);
  long before = budget.live;
  std::string fill = "for (i in 0..." + std::to_string(kObjects) + ") keep.add(i..(i + 1))";
  ASSERT_EQ(wrenInterpret(vm, "main", fill.c_str()), WREN_RESULT_SUCCESS);
  long filled = budget.live;
  EXPECT_GT(filled, before + kObjects * 48 / (64 * 1024));  // a page holds about 1,300 ranges
  ASSERT_EQ(wrenInterpret(vm, "main", "keep = null"), WREN_RESULT_SUCCESS);
  wrenCollectGarbage(vm);
  EXPECT_LE(budget.live, before + 2);
  wrenFreeVM(vm);
  EXPECT_EQ(budget.live, 0);
}

// A string kept now and then in pages of garbage pins each page it sits in, in every size of cell. What the
// VM holds from its allocator stays within the heap limit: the script runs out of memory at the limit.
TEST(WrenMemory, KeptObjectsScatteredOverPagesCountTheWholePages) {
#ifdef WREN_TEST_GC_STRESS
  GTEST_SKIP() << "collecting on every allocation reuses each dead cell at once, so no page stays pinned";
#endif
  constexpr size_t kPageLimit = 8 * 1024 * 1024;
  Budget budget;
  budget.refuseAbove = 8 * kPageLimit;  // keeps a failure of this test from taking the machine's memory
  WrenVM* vm = NewVm(&budget, kPageLimit);
  ASSERT_NE(vm, nullptr);
  // Strings of 1 to 225 characters take cells of 32 to 256 bytes.
  constexpr const char* kPinning = R"WREN(
var kept = []
var result = Fiber.new {
  while (true) {
    for (size in 0..14) {
      var text = "x" * (size * 16)
      for (i in 0...30000) {
        var s = text + "y"
        if (i % 256 == 0) kept.add(s)
      }
    }
  }
}.try()
kept = null
System.print(result)
)WREN";
  EXPECT_EQ(wrenInterpret(vm, "main", kPinning), WREN_RESULT_SUCCESS);
  EXPECT_EQ(budget.out, "Out of memory.\n");
  // Beyond the limit: the VM itself, and the collector's stack of objects still to scan.
  EXPECT_LE(budget.peakBytes, kPageLimit + kPageLimit / 8);
  budget.out.clear();
  EXPECT_EQ(wrenInterpret(vm, "again", "System.print([1, 2, 3].map {|x| x * 2 }.toList)"), WREN_RESULT_SUCCESS);
  EXPECT_EQ(budget.out, "[2, 4, 6]\n");
  wrenFreeVM(vm);
  EXPECT_EQ(budget.live, 0);
  EXPECT_EQ(budget.bytes, 0u);
}

struct NameFloodCase {
  const char* name;
  size_t maxHeapSize;
  int fewerNamesThan;  // the names compiled before running out
};

class WrenNameFlood : public ::testing::TestWithParam<NameFloodCase> {};

// Every method name a compiled string mentions stays known to the VM for good. Endless new names run out of
// memory: under the heap limit, which counts them, and at the most names that compiled code can address.
TEST_P(WrenNameFlood, EndlessNewMethodNamesRunOutOfMemory) {
  Budget budget;
  WrenVM* vm = NewVm(&budget, GetParam().maxHeapSize);
  ASSERT_NE(vm, nullptr);
  constexpr const char* kFlood = R"WREN(
import "meta" for Meta
var count = 0
var result = Fiber.new {
  for (i in 0...70000) {
    Meta.compile("return null.name%(i)")
    count = i + 1
  }
}.try()
System.print(result)
System.print(count)
)WREN";
  ASSERT_EQ(wrenInterpret(vm, "main", kFlood), WREN_RESULT_SUCCESS);
  const size_t newline = budget.out.find('\n');
  ASSERT_NE(newline, std::string::npos) << budget.out;
  EXPECT_EQ(budget.out.substr(0, newline), "Out of memory.");
  EXPECT_LT(std::atoi(budget.out.c_str() + newline + 1), GetParam().fewerNamesThan) << budget.out;

  // Names the VM knows still compile and run.
  budget.out.clear();
  constexpr const char* kKnownNames = R"WREN(
import "meta" for Meta
System.print(Meta.compile("return [1, 2, 3].map {|x| x * 2 }.toList").call())
)WREN";
  EXPECT_EQ(wrenInterpret(vm, "again", kKnownNames), WREN_RESULT_SUCCESS);
  EXPECT_EQ(budget.out, "[2, 4, 6]\n");
  wrenFreeVM(vm);
  EXPECT_EQ(budget.live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WrenNameFlood,
    ::testing::Values(
#ifdef WREN_TEST_GC_STRESS
        NameFloodCase{"SmallHeapLimit", 512 * 1024, 10000}
#else
        NameFloodCase{"SmallHeapLimit", 2 * 1024 * 1024, 30000}, NameFloodCase{"NoHeapLimit", 0, 65536}
#endif
        ),
    [](const ::testing::TestParamInfo<NameFloodCase>& p) { return std::string(p.param.name); });

}  // namespace
