// The two budgets a host puts around untrusted scripts: the time budget of each outermost call (no loop,
// recursion or fan-out of nested calls outlives it, no fiber catches its error, the VM stays usable) and
// host memory counted into the heap (it drives collections and ends at maxHeapSize).
#include "wren.h"
#include "wren_ext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBudgetMessage = "Game.update(_) ran past its time budget of 0.2 seconds.";

// What the test host sees: output, errors, and the host memory its foreign class holds.
struct Host {
  std::string out;
  std::vector<std::string> errors;
  std::vector<int> traceLines;  // of each stack-trace entry, innermost first
  size_t payloadBytes = 0;      // what each Payload object holds outside the VM
  size_t mostExternal = 0;      // the largest reserved total seen
  long payloadsAlive = 0;
  WrenHandle* callHandle = nullptr;
  int interruptAsks = 0;     // how often the VM asked the interrupt check
  int interruptAfterAsks = -1;  // the check answers true from this ask on; -1: never
};

Host& HostOf(WrenVM* vm) { return *static_cast<Host*>(wrenGetUserData(vm)); }

void Write(WrenVM* vm, const char* text) { HostOf(vm).out += text; }

void Error(WrenVM* vm, WrenErrorType type, const char*, int line, const char* message) {
  if (type != WREN_ERROR_STACK_TRACE) HostOf(vm).errors.emplace_back(message);
  if (type == WREN_ERROR_STACK_TRACE) HostOf(vm).traceLines.push_back(line);
}

// A foreign object standing for an engine object whose data lives outside the VM (a mesh's vertices). A
// finalizer gets no VM, so the object keeps the one that counts its bytes.
struct Payload {
  WrenVM* vm;
  size_t bytes;
};

void PayloadAllocate(WrenVM* vm) {
  Host& host = HostOf(vm);
  if (!wrenReserveExternalBytes(vm, host.payloadBytes)) {
    wrenSetSlotString(vm, 0, "Out of memory.");
    wrenAbortFiber(vm, 0);
    return;
  }
  auto* payload = static_cast<Payload*>(wrenSetSlotNewForeign(vm, 0, 0, sizeof(Payload)));
  payload->vm = vm;
  payload->bytes = host.payloadBytes;
  host.payloadsAlive++;
  host.mostExternal = std::max(host.mostExternal, wrenGetExternalBytes(vm));
}

void PayloadFinalize(void* data) {
  auto* payload = static_cast<Payload*>(data);
  wrenReleaseExternalBytes(payload->vm, payload->bytes);
  HostOf(payload->vm).payloadsAlive--;
}

// Host.fanOut(fn): calls fn a thousand times through nested calls, the way a binding runs script callbacks.
void FanOut(WrenVM* vm) {
  for (int i = 0; i < 1000; ++i) wrenCallNested(vm, HostOf(vm).callHandle, 1, 0);
  wrenSetSlotNull(vm, 0);
}

// Host.slow(): a foreign method that takes long, as a ray cast against a big mesh does.
void Slow(WrenVM* vm) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  wrenSetSlotNull(vm, 0);
}

WrenForeignMethodFn BindMethod(WrenVM*, const char* module, const char* className, bool isStatic,
                               const char* signature) {
  if (std::strcmp(module, "main") != 0 || std::strcmp(className, "Host") != 0 || !isStatic) return nullptr;
  if (std::strcmp(signature, "fanOut(_)") == 0) return FanOut;
  if (std::strcmp(signature, "slow()") == 0) return Slow;
  return nullptr;
}

bool InterruptCheck(WrenVM* vm) {
  Host& host = HostOf(vm);
  ++host.interruptAsks;
  return host.interruptAfterAsks >= 0 && host.interruptAsks > host.interruptAfterAsks;
}

WrenForeignClassMethods BindClass(WrenVM*, const char*, const char* className) {
  if (std::strcmp(className, "Payload") == 0) return {PayloadAllocate, PayloadFinalize};
  return {nullptr, nullptr};
}

class WrenBudget : public ::testing::Test {
 protected:
  void SetUp() override { vm = NewVm(0); }
  void TearDown() override { FreeVm(); }

  WrenVM* NewVm(size_t maxHeapSize) {
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.writeFn = Write;
    config.errorFn = Error;
    config.bindForeignMethodFn = BindMethod;
    config.bindForeignClassFn = BindClass;
    config.userData = &host;
    config.maxHeapSize = maxHeapSize;
    return wrenNewVM(&config);
  }

  void FreeVm() {
    if (vm == nullptr) return;
    if (host.callHandle != nullptr) wrenReleaseHandle(vm, host.callHandle);
    host.callHandle = nullptr;
    wrenFreeVM(vm);
    vm = nullptr;
  }

  // Runs `source` and returns its result and how long it took.
  WrenInterpretResult Run(const char* module, const std::string& source, double* seconds = nullptr) {
    const Clock::time_point start = Clock::now();
    const WrenInterpretResult result = wrenInterpret(vm, module, source.c_str());
    if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  }

  Host host;
  WrenVM* vm = nullptr;
};

// Each of these runs for ever without a budget; with one, it ends with the budget's error soon after.
struct EndlessCase {
  const char* name;
  const char* source;
};

class WrenEndless : public WrenBudget, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(WrenEndless, EndsWithTheBudgetsErrorAndTheVmRunsTheNextScript) {
  wrenSetTimeBudget(vm, 0.2, kBudgetMessage);
  host.callHandle = wrenMakeCallHandle(vm, "call()");
  double seconds = 0;
  EXPECT_EQ(Run("main", GetParam().source, &seconds), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0], kBudgetMessage);
  EXPECT_EQ(host.out.find("caught"), std::string::npos) << "a fiber caught the budget's error: " << host.out;
  EXPECT_LT(seconds, 5.0);

  host.out.clear();
  EXPECT_EQ(Run("next", "var n = 0\nfor (i in 1..1000) n = n + i\nSystem.print(n)"), WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.out, "500500\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WrenEndless,
    ::testing::Values(
        EndlessCase{"WhileTrue", "while (true) {}"},
        EndlessCase{"ForOverAHugeRange", "for (i in 0...1e300) {}"},
        // Recursion that never gets deep: only calls, no backward jump.
        EndlessCase{"FanOutRecursion",
                    "class R {\n  static f(n) {\n    if (n == 0) return\n    f(n - 1)\n    f(n - 1)\n  }\n}\nR.f(80)"},
        EndlessCase{"TryDoesNotCatchIt",
                    "var e = Fiber.new {\n  while (true) {}\n}.try()\nSystem.print(\"caught %(e)\")"},
        EndlessCase{"RetryingAfterACatch",
                    "while (true) {\n  var e = Fiber.new {\n    while (true) {}\n  }.try()\n  System.print(\"caught\")\n}"},
        // A thousand nested calls a level, each calling in again: 1000^12 calls without the budget.
        EndlessCase{"NestedCallFanOut",
                    "class Host {\n  foreign static fanOut(fn)\n}\n"
                    "var f\nf = Fn.new { Host.fanOut(f) }\nHost.fanOut(f)"}),
    [](const ::testing::TestParamInfo<EndlessCase>& p) { return std::string(p.param.name); });

// A loop that makes no calls meets the budget where it jumps back; the stop names the loop's line, where its
// `while` or `for` is, wherever the loop stands and however many lines its body takes.
struct LoopLineCase {
  const char* name;
  const char* source;
  int line;  // of the loop
};

class WrenBudgetLine : public WrenBudget, public ::testing::WithParamInterface<LoopLineCase> {};

TEST_P(WrenBudgetLine, TheStopNamesTheLoopsLine) {
  wrenSetTimeBudget(vm, 0.05, kBudgetMessage);
  EXPECT_EQ(Run("main", GetParam().source), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0], kBudgetMessage);
  ASSERT_FALSE(host.traceLines.empty());
  EXPECT_EQ(host.traceLines[0], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, WrenBudgetLine,
    ::testing::Values(
        LoopLineCase{"WhileAfterOtherCode", "var x = 0\nx = 1\nwhile (true) {}\n", 3},
        LoopLineCase{"WhileWithABodyOfSeveralLines", "var x = 0\nwhile (true) {\n  x = 1\n  x = 2\n}\n", 2},
        LoopLineCase{"WhileInAMethodAfterOtherCode",
                     "class Game {\n  static update() {\n    var n = 0\n    while (true) {\n      n = 1\n    }\n  }\n}\n"
                     "Game.update()\n",
                     4},
        LoopLineCase{"WhileOnTheFirstLineOfAMethod",
                     "class Game {\n  static update() {\n    while (true) {}\n  }\n}\nGame.update()\n", 3},
        LoopLineCase{"ForAfterOtherCode", "var n = 0\nn = 1\nfor (i in 0...1e300) {\n  n = i\n}\n", 3},
        LoopLineCase{"ForOnTheFirstLineOfAMethod",
                     "class Game {\n  static update() {\n    for (i in 0...1e300) {}\n  }\n}\nGame.update()\n", 3}),
    [](const ::testing::TestParamInfo<LoopLineCase>& p) { return std::string(p.param.name); });

TEST_F(WrenBudget, EachOutermostCallGetsAFreshBudget) {
  wrenSetTimeBudget(vm, 2.0, kBudgetMessage);
  ASSERT_EQ(Run("main",
                "class Game {\n  static busy() {\n    var end = System.clock + 1.2\n"
                "    while (System.clock < end) {}\n    return \"done\"\n  }\n}\n"),
            WREN_RESULT_SUCCESS);
  WrenHandle* busy = wrenMakeCallHandle(vm, "busy()");
  // Together the two calls run past the budget; each alone stays inside it.
  for (int call = 0; call < 2; ++call) {
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "Game", 0);
    EXPECT_EQ(wrenCall(vm, busy), WREN_RESULT_SUCCESS) << "call " << call;
    EXPECT_STREQ(wrenGetSlotString(vm, 0), "done");
  }
  wrenReleaseHandle(vm, busy);
  EXPECT_TRUE(host.errors.empty());
}

// Loops whose every step takes long without many calls or jumps between: each ends a few steps past the budget.
// The script counts its steps in `steps`.
struct SlowStepCase {
  const char* name;
  const char* setup;  // run first, without a budget
  const char* source;
};

class WrenSlowSteps : public WrenBudget, public ::testing::WithParamInterface<SlowStepCase> {};

TEST_P(WrenSlowSteps, EndAtTheBudgetNotAThousandStepsLater) {
  ASSERT_EQ(Run("main", GetParam().setup), WREN_RESULT_SUCCESS);
  wrenSetTimeBudget(vm, 0.2, kBudgetMessage);
  EXPECT_EQ(Run("main", GetParam().source), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0], kBudgetMessage);
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "main", "steps", 0);
  ASSERT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_NUM);
  // Each step takes 2 ms at least, so 0.2 s hold 100 at most; checks every 1024 calls let hundreds more run.
  EXPECT_LE(wrenGetSlotDouble(vm, 0), 110);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, WrenSlowSteps,
    ::testing::Values(
        // 20 ms a call.
        SlowStepCase{"SlowForeignCalls", "class Host {\n  foreign static slow()\n}\nvar steps = 0\n",
                     "while (true) {\n  Host.slow()\n  steps = steps + 1\n}"}
#ifndef WREN_TEST_GC_STRESS  // building the heap would collect a million times
        ,
        // Over a million live objects: a collection takes several milliseconds (20 ms on a desktop machine).
        SlowStepCase{"CollectionsOfABigHeap", "var keep = []\nfor (i in 1..1200000) keep.add([i])\nvar steps = 0\n",
                     "while (true) {\n  System.gc()\n  steps = steps + 1\n}"}
#endif
        ),
    [](const ::testing::TestParamInfo<SlowStepCase>& p) { return std::string(p.param.name); });

// The host's interrupt check (a quit request) ends a call that has no budget, with its own message that no fiber
// catches, is asked only while a call runs long, and leaves the VM usable.
TEST_F(WrenBudget, TheInterruptCheckEndsALongCallAndIsAskedOnlyByLongOnes) {
  constexpr const char* kQuitMessage = "The script was stopped: the runtime quits.";
  wrenSetInterruptCheck(vm, InterruptCheck, kQuitMessage);
  // A short call: fewer back jumps than one clock check waits for. Under the collector's stress mode every
  // allocation collects and reads the clock, so a compile alone may take longer than the check's interval.
  EXPECT_EQ(Run("main", "var n = 0\nfor (i in 1..500) n = n + i\nSystem.print(n)"), WREN_RESULT_SUCCESS);
#ifndef WREN_TEST_GC_STRESS
  EXPECT_EQ(host.interruptAsks, 0) << "a call of a few milliseconds asked the interrupt check";
#endif

  host.interruptAsks = 0;
  host.interruptAfterAsks = 2;
  EXPECT_EQ(Run("endless", "var e = Fiber.new {\n  while (true) {}\n}.try()\nSystem.print(\"caught %(e)\")"),
            WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0], kQuitMessage);
  EXPECT_EQ(host.interruptAsks, 3);

  host.interruptAfterAsks = -1;
  host.out.clear();
  EXPECT_EQ(Run("next", "System.print(\"next\")"), WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.out, "next\n");
}

TEST_F(WrenBudget, NoBudgetByDefaultAndZeroRemovesIt) {
  wrenSetTimeBudget(vm, 0.05, kBudgetMessage);
  wrenSetTimeBudget(vm, 0, kBudgetMessage);
  EXPECT_EQ(Run("main", "var end = System.clock + 0.3\nwhile (System.clock < end) {}\nSystem.print(\"ok\")"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.out, "ok\n");
}

// The payload is small next to the limit, so that a few hundred live ones fit. The VM's own pages take
// about 420 KiB.
#ifdef WREN_TEST_GC_STRESS
constexpr size_t kLimit = 2 * 1024 * 1024;
#else
constexpr size_t kLimit = 64 * 1024 * 1024;
#endif
constexpr size_t kPayload = kLimit / 64;

constexpr const char* kPayloadClass = "foreign class Payload {\n  construct new() {}\n}\n";

TEST_F(WrenBudget, ReservedBytesCountUntilReleasedAndNeverPastTheLimit) {
  FreeVm();
  vm = NewVm(kLimit);
  ASSERT_NE(vm, nullptr);
  EXPECT_TRUE(wrenReserveExternalBytes(vm, kPayload));
  EXPECT_TRUE(wrenReserveExternalBytes(vm, 0));
  EXPECT_EQ(wrenGetExternalBytes(vm), kPayload);
  EXPECT_FALSE(wrenReserveExternalBytes(vm, kLimit));
  EXPECT_FALSE(wrenReserveExternalBytes(vm, SIZE_MAX));
  EXPECT_EQ(wrenGetExternalBytes(vm), kPayload) << "a refused reservation counts nothing";
  wrenReleaseExternalBytes(vm, kPayload + 5);
  EXPECT_EQ(wrenGetExternalBytes(vm), 0u) << "releasing more than is reserved stops at zero";
  EXPECT_TRUE(wrenReserveExternalBytes(vm, kLimit / 2)) << "the released bytes are free again";
  wrenReleaseExternalBytes(vm, kLimit / 2);
  EXPECT_FALSE(wrenReserveExternalBytes(nullptr, 1));
  EXPECT_EQ(wrenGetExternalBytes(nullptr), 0u);
}

// Dropped objects are small to the VM and large to the host: their payload makes the collector run in time
// even without a heap limit.
TEST_F(WrenBudget, GarbageHoldingHostMemoryIsCollectedInTime) {
  host.payloadBytes = kPayload;
  ASSERT_EQ(Run("main", std::string(kPayloadClass) + "for (i in 1..2000) Payload.new()\nSystem.print(\"made\")"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.out, "made\n");
  // The default heap starts collecting at 10 MiB and grows by half: far below 2000 payloads.
  EXPECT_LT(host.mostExternal, 200 * kPayload) << "most payload bytes alive at once";
  FreeVm();
  EXPECT_EQ(host.payloadsAlive, 0);
}

TEST_F(WrenBudget, LiveHostMemoryEndsAtTheLimitWithOutOfMemory) {
  FreeVm();
  vm = NewVm(kLimit);
  ASSERT_NE(vm, nullptr);
  host.payloadBytes = kPayload;
  const std::string hoard = std::string(kPayloadClass) +
                            "var kept = []\n"
                            "var e = Fiber.new {\n  while (true) kept.add(Payload.new())\n}.try()\n"
                            "System.print(e)\n"
                            "var dropped = kept.count\n"
                            "kept = null\n"
                            "for (i in 1..200) Payload.new()\n"
                            "System.print(dropped > 40 && dropped < 64)\n";
  EXPECT_EQ(Run("main", hoard), WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.out, "Out of memory.\ntrue\n");
  EXPECT_TRUE(host.errors.empty());
  FreeVm();
  EXPECT_EQ(host.payloadsAlive, 0);
}

}  // namespace
