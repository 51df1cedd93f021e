// The embedding API as a host uses it: output and errors, call handles, slots, lists and maps, foreign
// classes, module loading and the VM's resilience to hostile scripts.
#include "wren.h"
#include "wren_ext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds one errorFn call as the host saw it. A runtime error's first report has no module, so
// module holds "<null>" then, and its line is -1.
struct ErrorRecord {
  WrenErrorType type;
  std::string module;
  int line;
  std::string message;
};

// Shared test state reached through the VM's user data. The callbacks below only append to it or
// count into it, and each test reads it after a run. One Host lives in each fixture, so nothing
// carries over between tests.
struct Host {
  // Each write call is kept as its own entry, so a test can see that print sends its text and its
  // newline as two writes.
  std::vector<std::string> writes;
  std::vector<ErrorRecord> errors;
  int finalized = 0;
  // Counts onComplete calls from module loading. Exactly one per loaded module is expected,
  // including a module that fails to compile.
  int loadCompleted = 0;
  // Arguments the most recent allocator call received, in slot order. It is cleared on each
  // allocation, and any argument that is not a number is stored as -1.
  std::vector<double> allocatorArgs;
  // Every name the loader was asked for, after resolution. A resolver alias to an already-loaded
  // module adds nothing here.
  std::vector<std::string> loaded;

  // Joins all writes in order, so a test can compare the whole output against a single string such
  // as "3\n0\n".
  std::string Output() const {
    std::string out;
    for (auto& w : writes) out += w;
    return out;
  }
};

// Casts the user data back to the Host. This is only valid while the user data points at the
// fixture's Host, which is why UserData_GetAndSet restores it.
Host* HostOf(WrenVM* vm) { return static_cast<Host*>(wrenGetUserData(vm)); }

// Building the string from a plain char pointer stops at the first NUL byte. The bytes-callback
// tests rely on this cut when they compare writeFn with WriteBytes.
void Write(WrenVM* vm, const char* text) { HostOf(vm)->writes.emplace_back(text); }

void Error(WrenVM* vm, WrenErrorType type, const char* module, int line, const char* message) {
  // Constructing std::string from a null pointer is undefined, so a missing module or message is
  // stored as "<null>" instead.
  HostOf(vm)->errors.push_back({type, module ? module : "<null>", line, message ? message : "<null>"});
}

struct Point {
  double x;
  double y;
};

// On entry, slot 0 holds the class and slots 1 and up hold the constructor arguments.
// wrenSetSlotNewForeign(vm, 0, 0, ...) replaces slot 0 with the new instance, using the class that
// is still in slot 0. For Point.new(3, 4) the slot count is 3, so the recorded arguments are {3,
// 4}.
void PointAllocate(WrenVM* vm) {
  auto* p = static_cast<Point*>(wrenSetSlotNewForeign(vm, 0, 0, sizeof(Point)));
  Host* host = HostOf(vm);
  host->allocatorArgs.clear();
  for (int i = 1; i < wrenGetSlotCount(vm); i++) {
    host->allocatorArgs.push_back(wrenGetSlotType(vm, i) == WREN_TYPE_NUM ? wrenGetSlotDouble(vm, i) : -1);
  }
  // A missing coordinate defaults to 0, so a constructor with fewer arguments still gets a fully
  // initialised Point.
  p->x = wrenGetSlotCount(vm) > 1 ? wrenGetSlotDouble(vm, 1) : 0;
  p->y = wrenGetSlotCount(vm) > 2 ? wrenGetSlotDouble(vm, 2) : 0;
}

// The finalizer receives only the data pointer and no VM, so its count cannot live in Host. It is
// a global instead, and SetUp resets it before every test.
int g_finalized = 0;
// Adds 1 per call, plus 1000 when x still reads 1234. A Point.new(1234, _) that is finalized with
// its data intact therefore counts 1001. The expected totals of 10 * 1001 and 11 * 1001 prove that
// the data survived and that no finalizer ran twice.
void PointFinalize(void* data) {
  auto* p = static_cast<Point*>(data);
  // The data must still be intact when finalized.
  if (p->x == 1234) g_finalized += 1000;
  g_finalized++;
}

// Slot 0 holds the receiver on entry and the return value on exit, so the getter overwrites its
// own receiver with the number.
void PointX(WrenVM* vm) { wrenSetSlotDouble(vm, 0, static_cast<Point*>(wrenGetSlotForeign(vm, 0))->x); }
void PointAddress(WrenVM* vm) {
  // Returns the data address modulo 16. A script that sees 0 knows the foreign data is 16-byte
  // aligned.
  wrenSetSlotDouble(vm, 0, static_cast<double>(reinterpret_cast<uintptr_t>(wrenGetSlotForeign(vm, 0)) % 16));
}
// The error value goes into slot 0 first, and then that same slot is handed to wrenAbortFiber.
// Fiber.try in the script receives exactly this string.
void Fail(WrenVM* vm) {
  wrenSetSlotString(vm, 0, "failed in C");
  wrenAbortFiber(vm, 0);
}

// Native helpers for the extension tests: Native.where() reports the caller's location; Native.show(x)
// calls x.toString through a nested call; Native.same(a, b) and Native.isA(x, cls) test identity.
std::string g_where;
// Kept global because foreign methods have no other way to reach a host handle. A test creates it
// before the run and releases it afterwards.
WrenHandle* g_toString = nullptr;
std::vector<std::string> g_shown;
// Writes g_where only when a caller location is reported. Otherwise the previous value is left in
// place, and the caller-location test checks for exactly that.
void NativeWhere(WrenVM* vm) {
  const char* module = nullptr;
  int line = 0;
  if (wrenGetCallerLocation(vm, &module, &line)) g_where = std::string(module) + ":" + std::to_string(line);
}
void NativeShow(WrenVM* vm) {
  // Four slots are needed because slot 3 receives the nested call's result, while slot 1 already
  // holds the value as the receiver.
  wrenEnsureSlots(vm, 4);
  // Calls value.toString with the receiver taken from slot 1 and the result read back from slot 3.
  // Any failure, or a result that is not a string, is recorded as "<failed>".
  WrenInterpretResult r = wrenCallNested(vm, g_toString, 1, 3);
  g_shown.push_back(r == WREN_RESULT_SUCCESS && wrenGetSlotType(vm, 3) == WREN_TYPE_STRING ? wrenGetSlotString(vm, 3)
                                                                                          : "<failed>");
  // Returns the running count of shown values. Three calls in one script return 1, 2 and 3, and
  // the script sums them to 6.
  wrenSetSlotDouble(vm, 0, static_cast<double>(g_shown.size()));
}
// Nest.keep(value, other) makes a nested call of value.toString and reports whether every slot of its own
// (the arguments, a sentinel and the slot count) is as it was.
void NestKeep(WrenVM* vm) {
  // Slot layout: 0 for the return value, 1 for the value, 2 for other, 3 for the sentinel and 4
  // for the nested result. The check afterwards expects the count to still be 5.
  wrenEnsureSlots(vm, 5);
  wrenSetSlotString(vm, 3, "sentinel");
  const double other = wrenGetSlotDouble(vm, 2);
  WrenInterpretResult r = wrenCallNested(vm, g_toString, 1, 4);
  // kept is true only if the nested call left the slot count, the number in slot 2, the sentinel
  // string in slot 3 and a non-null slot 1 exactly as they were before the call.
  const bool kept = wrenGetSlotCount(vm) == 5 && wrenGetSlotDouble(vm, 2) == other &&
                    wrenGetSlotType(vm, 3) == WREN_TYPE_STRING && std::strcmp(wrenGetSlotString(vm, 3), "sentinel") == 0 &&
                    wrenGetSlotType(vm, 1) != WREN_TYPE_NULL;
  g_shown.push_back(r == WREN_RESULT_SUCCESS && wrenGetSlotType(vm, 4) == WREN_TYPE_STRING ? wrenGetSlotString(vm, 4)
                                                                                          : "<failed>");
  wrenSetSlotBool(vm, 0, kept);
}
// Nest.tooFew(value) hands the nested call fewer slots than the handle needs.
WrenHandle* g_twoArgs = nullptr;
void NestTooFew(WrenVM* vm) {
  // call(_,_) needs three slots starting at slot 1 (the receiver and two arguments), but
  // tooFew(value) has only two slots in total. The method returns true when the nested call
  // reports a runtime error instead of reading past the arguments.
  wrenSetSlotBool(vm, 0, wrenCallNested(vm, g_twoArgs, 1, 0) == WREN_RESULT_RUNTIME_ERROR);
}
// Native.reenter() tries to start a new run and a plain call from inside a foreign method; both are
// refused, and it returns whether they were.
WrenHandle* g_reenterCall = nullptr;
void NativeReenter(WrenVM* vm) {
  // The inner source would print "inner run". The expected output never contains it, which shows
  // the nested run was refused before executing.
  bool refused = wrenInterpret(vm, "main", "System.print(\"inner run\")") == WREN_RESULT_RUNTIME_ERROR;
  // The plain call is tried only when a handle was prepared. refused stays true only if both
  // attempts report a runtime error.
  if (g_reenterCall) refused = refused && wrenCall(vm, g_reenterCall) == WREN_RESULT_RUNTIME_ERROR;
  wrenSetSlotBool(vm, 0, refused);
}
// Compares slots 1 and 2. Two separately created equal strings count as the same here, while two
// distinct instances of a class do not.
void NativeSame(WrenVM* vm) { wrenSetSlotBool(vm, 0, wrenSlotsSame(vm, 1, 2)); }
// Tests the value in slot 1 against the class in slot 2. A non-class in slot 2, such as 3, gives
// false.
void NativeIsA(WrenVM* vm) { wrenSetSlotBool(vm, 0, wrenSlotIsInstanceOf(vm, 1, 2)); }

// Only Point in module main gets an allocator and a finalizer. Every other foreign class gets a
// pair of nulls: constructing Orphan then fails, while a class that only groups static foreign
// methods still works.
WrenForeignClassMethods BindClass(WrenVM*, const char* module, const char* className) {
  if (std::strcmp(module, "main") == 0 && std::strcmp(className, "Point") == 0) {
    return {PointAllocate, PointFinalize};
  }
  return {nullptr, nullptr};
}

// Signatures follow Wren's form: a getter is a bare name ("x"), and a method lists one "_" per
// argument ("keep(_,_)"). Any module other than main, and any unknown signature, returns nullptr,
// which the VM reports when the class definition runs.
WrenForeignMethodFn BindMethod(WrenVM*, const char* module, const char* className, bool isStatic,
                               const char* signature) {
  if (std::strcmp(module, "main") != 0) return nullptr;
  if (std::strcmp(className, "Point") == 0 && !isStatic && std::strcmp(signature, "x") == 0) return PointX;
  if (std::strcmp(className, "Point") == 0 && !isStatic && std::strcmp(signature, "alignment") == 0) {
    return PointAddress;
  }
  if (std::strcmp(className, "Nest") == 0 && isStatic) {
    if (std::strcmp(signature, "keep(_,_)") == 0) return NestKeep;
    if (std::strcmp(signature, "tooFew(_)") == 0) return NestTooFew;
    // Both Nest and Native bind where() to NativeWhere, so the caller-location tests can use
    // either class.
    if (std::strcmp(signature, "where()") == 0) return NativeWhere;
  }
  if (std::strcmp(className, "Native") == 0 && isStatic) {
    if (std::strcmp(signature, "fail()") == 0) return Fail;
    if (std::strcmp(signature, "where()") == 0) return NativeWhere;
    if (std::strcmp(signature, "show(_)") == 0) return NativeShow;
    if (std::strcmp(signature, "same(_,_)") == 0) return NativeSame;
    if (std::strcmp(signature, "isA(_,_)") == 0) return NativeIsA;
    if (std::strcmp(signature, "reenter()") == 0) return NativeReenter;
  }
  return nullptr;
}

// Source for the "util" module. It defines both a variable and a class, so one import can bring in
// both names.
const char* const kUtilSource = "var Greeting = \"hi from util\"\nclass Util {\n  static twice(x) { x * 2 }\n}\n";

// Frees the source copy through userData. It runs once per loaded module, including when that
// module fails to compile.
void LoadComplete(WrenVM* vm, const char*, WrenLoadModuleResult result) {
  HostOf(vm)->loadCompleted++;
  delete[] static_cast<char*>(result.userData);
}

// Records every requested name. Only "util" returns source; any other name returns a null source,
// which the VM reports as "Could not load module".
WrenLoadModuleResult LoadModule(WrenVM* vm, const char* name) {
  HostOf(vm)->loaded.emplace_back(name);
  WrenLoadModuleResult result{nullptr, nullptr, nullptr};
  if (std::strcmp(name, "util") == 0) {
    // The source is copied to the heap so that it stays valid after this function returns.
    // LoadComplete frees it later through userData.
    char* copy = new char[std::strlen(kUtilSource) + 1];
    std::strcpy(copy, kUtilSource);
    result.source = copy;
    result.userData = copy;
    result.onComplete = LoadComplete;
  }
  return result;
}

const char* Resolve(WrenVM*, const char*, const char* name) {
  // A null result refuses the import, which produces "Could not resolve module ... imported from
  // 'main'."
  if (std::strcmp(name, "refused") == 0) return nullptr;
  if (std::strcmp(name, "alias") == 0) {
    // A different pointer is owned by the VM, which frees it with its allocator (realloc/free here).
    char* copy = static_cast<char*>(std::malloc(5));
    std::strcpy(copy, "util");
    return copy;
  }
  // Returns the name pointer unchanged, so every other import resolves to itself.
  return name;
}

class WrenApi : public ::testing::Test {
 protected:
  // Resets the finalizer count and creates a VM with every callback defined above. The Host is
  // passed as user data, so all the callbacks append to this test's own host.
  void SetUp() override {
    g_finalized = 0;
    WrenConfiguration config;
    wrenInitConfiguration(&config);
    config.writeFn = Write;
    config.errorFn = Error;
    config.bindForeignClassFn = BindClass;
    config.bindForeignMethodFn = BindMethod;
    config.loadModuleFn = LoadModule;
    config.resolveModuleFn = Resolve;
    config.userData = &host;
    vm = wrenNewVM(&config);
    ASSERT_NE(vm, nullptr);
  }
  void TearDown() override {
    // vm is null when a test has already freed the VM itself. This avoids freeing it twice.
    if (vm) wrenFreeVM(vm);
  }
  // Every run uses module "main". That is why errors report "main" and why variables are looked up
  // under "main".
  WrenInterpretResult Run(const char* source) { return wrenInterpret(vm, "main", source); }

  Host host;
  WrenVM* vm = nullptr;
};

TEST_F(WrenApi, Version_Is040) {
  // 4000 is consistent with 0.4.0 encoded as the minor version times 1000.
  EXPECT_EQ(wrenGetVersionNumber(), 4000);
  EXPECT_STREQ(WREN_VERSION_STRING, "0.4.0");
}

TEST_F(WrenApi, Print_WritesTextThenSeparateNewline) {
  // print sends "hello" and then "\n" as separate writes, while System.write of a number sends
  // only its text, so three writes are expected.
  ASSERT_EQ(Run("System.print(\"hello\")\nSystem.write(42)"), WREN_RESULT_SUCCESS);
  ASSERT_EQ(host.writes.size(), 3u);
  EXPECT_EQ(host.writes[0], "hello");
  EXPECT_EQ(host.writes[1], "\n");
  EXPECT_EQ(host.writes[2], "42");
}

TEST_F(WrenApi, CompileError_ReportsModuleLineAndLexeme) {
  EXPECT_EQ(Run("var a = 1\nvar b = )"), WREN_RESULT_COMPILE_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].type, WREN_ERROR_COMPILE);
  EXPECT_EQ(host.errors[0].module, "main");
  EXPECT_EQ(host.errors[0].line, 2);
  EXPECT_EQ(host.errors[0].message, "Error at ')': Expected expression.");
}

TEST_F(WrenApi, RuntimeError_ReportsMessageThenOneTraceEntryPerFrame) {
  EXPECT_EQ(Run("class Foo {\n  static bar(x) {\n    x.nope\n  }\n}\nFoo.bar(1)\n"), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_EQ(host.errors.size(), 3u);
  EXPECT_EQ(host.errors[0].type, WREN_ERROR_RUNTIME);
  EXPECT_EQ(host.errors[0].module, "<null>");
  EXPECT_EQ(host.errors[0].line, -1);
  EXPECT_EQ(host.errors[0].message, "Num does not implement 'nope'.");
  EXPECT_EQ(host.errors[1].type, WREN_ERROR_STACK_TRACE);
  EXPECT_EQ(host.errors[1].module, "main");
  EXPECT_EQ(host.errors[1].line, 3);
  EXPECT_EQ(host.errors[1].message, "bar(_)");
  EXPECT_EQ(host.errors[2].line, 6);
  EXPECT_EQ(host.errors[2].message, "(script)");
}

TEST_F(WrenApi, CallHandle_CallsScriptMethodAndLeavesResultInSlotZero) {
  ASSERT_EQ(Run("class Game {\n  construct new() { _n = 10 }\n  add(a, b) { _n + a + b }\n}\n"),
            WREN_RESULT_SUCCESS);
  // Slot 0 gets the class, and new() leaves the new instance in slot 0, where a handle to it is
  // taken. The class handle is kept as well and released at the end.
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "main", "Game", 0);
  WrenHandle* gameClass = wrenGetSlotHandle(vm, 0);
  WrenHandle* newCall = wrenMakeCallHandle(vm, "new()");
  ASSERT_EQ(wrenCall(vm, newCall), WREN_RESULT_SUCCESS);
  WrenHandle* game = wrenGetSlotHandle(vm, 0);
  WrenHandle* add = wrenMakeCallHandle(vm, "add(_,_)");
  // Each call leaves its result in slot 0, overwriting the receiver, so the game is put back into
  // slot 0 on every pass. The result is _n + 1 + i, which is 11, 12 and 13.
  for (int i = 0; i < 3; i++) {
    wrenEnsureSlots(vm, 3);
    wrenSetSlotHandle(vm, 0, game);
    wrenSetSlotDouble(vm, 1, 1);
    wrenSetSlotDouble(vm, 2, i);
    ASSERT_EQ(wrenCall(vm, add), WREN_RESULT_SUCCESS);
    EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_NUM);
    EXPECT_EQ(wrenGetSlotDouble(vm, 0), 11 + i);
  }
  wrenReleaseHandle(vm, add);
  wrenReleaseHandle(vm, game);
  wrenReleaseHandle(vm, newCall);
  wrenReleaseHandle(vm, gameClass);
}

TEST_F(WrenApi, CallHandle_FailedCallLeavesVmUsable) {
  ASSERT_EQ(Run("class T {\n  static boom() { Fiber.abort(\"boom\") }\n  static ok() { 7 }\n"
                "  static tryRoot() { Fiber.current.try() }\n}\n"),
            WREN_RESULT_SUCCESS);
  WrenHandle* ok = wrenMakeCallHandle(vm, "ok()");
  // The fiber of a call is a root fiber: trying it is refused like calling it.
  for (auto [signature, message] : {std::pair{"boom()", "boom"}, std::pair{"tryRoot()", "Cannot call root fiber."}}) {
    // Slot 0 is refilled with T before each call because a failed call leaves the slots
    // unspecified. The ok() call that follows shows the VM still works after the failure.
    WrenHandle* failing = wrenMakeCallHandle(vm, signature);
    host.errors.clear();
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "T", 0);
    EXPECT_EQ(wrenCall(vm, failing), WREN_RESULT_RUNTIME_ERROR);
    ASSERT_FALSE(host.errors.empty());
    EXPECT_EQ(host.errors[0].message, message);
    wrenReleaseHandle(vm, failing);
    wrenEnsureSlots(vm, 1);
    wrenGetVariable(vm, "main", "T", 0);
    EXPECT_EQ(wrenCall(vm, ok), WREN_RESULT_SUCCESS);
    EXPECT_EQ(wrenGetSlotDouble(vm, 0), 7);
  }
  // Too few slots for the handle's arity is refused rather than read past the arguments.
  WrenHandle* two = wrenMakeCallHandle(vm, "ok(_,_)");
  // Only the receiver slot exists, but ok(_,_) needs three slots.
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "main", "T", 0);
  EXPECT_EQ(wrenCall(vm, two), WREN_RESULT_RUNTIME_ERROR);
  EXPECT_EQ(Run("System.print(\"still alive\")"), WREN_RESULT_SUCCESS);
  wrenReleaseHandle(vm, two);
  wrenReleaseHandle(vm, ok);
}

TEST_F(WrenApi, Slots_ReportEveryTypeAndNewSlotsAreNull) {
  ASSERT_EQ(Run("class Point {}\n"), WREN_RESULT_SUCCESS);
  // Slots added by wrenEnsureSlots start out as null, which the loop checks for all nine.
  wrenEnsureSlots(vm, 9);
  EXPECT_EQ(wrenGetSlotCount(vm), 9);
  for (int i = 0; i < 9; i++) EXPECT_EQ(wrenGetSlotType(vm, i), WREN_TYPE_NULL);
  wrenSetSlotBool(vm, 0, true);
  wrenSetSlotDouble(vm, 1, 2.5);
  wrenSetSlotString(vm, 2, "text");
  wrenSetSlotNewList(vm, 3);
  wrenSetSlotNewMap(vm, 4);
  wrenSetSlotBytes(vm, 5, "a\0b", 3);
  // A plain class object has no slot type of its own, so slot 6 reads as WREN_TYPE_UNKNOWN.
  wrenGetVariable(vm, "main", "Point", 6);
  EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_BOOL);
  EXPECT_TRUE(wrenGetSlotBool(vm, 0));
  EXPECT_EQ(wrenGetSlotType(vm, 1), WREN_TYPE_NUM);
  EXPECT_EQ(wrenGetSlotDouble(vm, 1), 2.5);
  EXPECT_EQ(wrenGetSlotType(vm, 2), WREN_TYPE_STRING);
  EXPECT_STREQ(wrenGetSlotString(vm, 2), "text");
  EXPECT_EQ(wrenGetSlotType(vm, 3), WREN_TYPE_LIST);
  EXPECT_EQ(wrenGetSlotType(vm, 4), WREN_TYPE_MAP);
  int length = 0;
  const char* bytes = wrenGetSlotBytes(vm, 5, &length);
  ASSERT_EQ(length, 3);
  EXPECT_EQ(std::memcmp(bytes, "a\0b", 3), 0);
  EXPECT_EQ(wrenGetSlotType(vm, 6), WREN_TYPE_UNKNOWN);
  // Misuse gives defaults instead of crashing.
  EXPECT_EQ(wrenGetSlotString(vm, 1), nullptr);
  EXPECT_EQ(wrenGetSlotDouble(vm, 2), 0.0);
  EXPECT_EQ(wrenGetSlotForeign(vm, 2), nullptr);
  // Indexes outside the slot range, in either direction, read as null. The write to slot 100 on
  // the next line is expected to be ignored rather than crash.
  EXPECT_EQ(wrenGetSlotType(vm, 99), WREN_TYPE_NULL);
  EXPECT_EQ(wrenGetSlotType(vm, -1), WREN_TYPE_NULL);
  wrenSetSlotDouble(vm, 100, 1);
}

// A host's NaN may carry any payload (a file's float, a parser's result): in a slot it is still a number, never a
// value whose bits read as null, a boolean or an object.
TEST_F(WrenApi, Slots_ANanWithAnyPayloadStaysANumber) {
  ASSERT_EQ(Run("class Probe {\n"
                "  static show(x) { System.print([x is Num, x.isNan, x == x]) }\n"
                "}\n"),
            WREN_RESULT_SUCCESS);
  WrenHandle* show = wrenMakeCallHandle(vm, "show(_)");
  // Five NaN bit patterns, each run through a slot and through a script call.
  for (uint64_t bits : {0x7ffc000000000001ull, 0xfffc000000001234ull, 0x7ff4000000000000ull, 0xfff8000000000000ull,
                        0x7fffffffffffffffull}) {
    double nan;
    // memcpy reinterprets the bits without a conversion, so the payload bits reach the slot as
    // they are.
    std::memcpy(&nan, &bits, sizeof nan);
    wrenEnsureSlots(vm, 2);
    wrenGetVariable(vm, "main", "Probe", 0);
    wrenSetSlotDouble(vm, 1, nan);
    EXPECT_EQ(wrenGetSlotType(vm, 1), WREN_TYPE_NUM) << std::hex << bits;
    EXPECT_TRUE(std::isnan(wrenGetSlotDouble(vm, 1))) << std::hex << bits;
    ASSERT_EQ(wrenCall(vm, show), WREN_RESULT_SUCCESS) << std::hex << bits;
  }
  wrenReleaseHandle(vm, show);
  std::string expected;
  // NaN never equals itself, so every pattern prints true, true, false. That gives five identical
  // lines.
  for (int i = 0; i < 5; i++) expected += "[true, true, false]\n";
  EXPECT_EQ(host.Output(), expected);
}

TEST_F(WrenApi, Lists_InsertGetSetWithNegativeIndexes) {
  wrenEnsureSlots(vm, 2);
  // Inserting at -1 appends each value, giving 0, 1, 2. The value -5 then goes to the front, so
  // the list reads -5, 0, 1, 2.
  wrenSetSlotNewList(vm, 0);
  for (int i = 0; i < 3; i++) {
    wrenSetSlotDouble(vm, 1, i);
    wrenInsertInList(vm, 0, -1, 1);  // append
  }
  wrenSetSlotDouble(vm, 1, -5);
  wrenInsertInList(vm, 0, 0, 1);  // front
  ASSERT_EQ(wrenGetListCount(vm, 0), 4);
  std::vector<double> values;
  for (int i = 0; i < 4; i++) {
    wrenGetListElement(vm, 0, i, 1);
    values.push_back(wrenGetSlotDouble(vm, 1));
  }
  EXPECT_EQ(values, (std::vector<double>{-5, 0, 1, 2}));
  wrenSetSlotDouble(vm, 1, 9);
  // An index of -1 counts from the end, so it replaces the element at index 3, which becomes 9.
  wrenSetListElement(vm, 0, -1, 1);
  wrenGetListElement(vm, 0, 3, 1);
  EXPECT_EQ(wrenGetSlotDouble(vm, 1), 9);
  wrenGetListElement(vm, 0, 40, 1);  // out of range: null
  EXPECT_EQ(wrenGetSlotType(vm, 1), WREN_TYPE_NULL);
}

TEST_F(WrenApi, Maps_SetGetContainsRemove) {
  wrenEnsureSlots(vm, 3);
  wrenSetSlotNewMap(vm, 0);
  wrenSetSlotString(vm, 1, "key");
  wrenSetSlotDouble(vm, 2, 42);
  // The key comes from slot 1 and the value from slot 2. After one set the count is 1.
  wrenSetMapValue(vm, 0, 1, 2);
  EXPECT_EQ(wrenGetMapCount(vm, 0), 1);
  EXPECT_TRUE(wrenGetMapContainsKey(vm, 0, 1));
  wrenSetSlotNull(vm, 2);
  wrenGetMapValue(vm, 0, 1, 2);
  EXPECT_EQ(wrenGetSlotDouble(vm, 2), 42);
  // Removing an entry places the removed value in slot 2, so 42 is read back from there.
  wrenRemoveMapValue(vm, 0, 1, 2);
  EXPECT_EQ(wrenGetSlotDouble(vm, 2), 42);
  EXPECT_EQ(wrenGetMapCount(vm, 0), 0);
  EXPECT_FALSE(wrenGetMapContainsKey(vm, 0, 1));
  // Removing a key that is no longer present places null in slot 2 instead.
  wrenRemoveMapValue(vm, 0, 1, 2);
  EXPECT_EQ(wrenGetSlotType(vm, 2), WREN_TYPE_NULL);
}

TEST_F(WrenApi, Variables_HasVariableAndHasModule) {
  ASSERT_EQ(Run("var Answer = 42"), WREN_RESULT_SUCCESS);
  EXPECT_TRUE(wrenHasModule(vm, "main"));
  EXPECT_FALSE(wrenHasModule(vm, "nowhere"));
  EXPECT_TRUE(wrenHasVariable(vm, "main", "Answer"));
  EXPECT_FALSE(wrenHasVariable(vm, "main", "Question"));
  // An unknown module answers false for any variable rather than failing.
  EXPECT_FALSE(wrenHasVariable(vm, "nowhere", "Answer"));
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "main", "Question", 0);
  EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_NULL);
}

TEST_F(WrenApi, ForeignClass_AllocatorGetsArgumentsAndDataIsAligned) {
  ASSERT_EQ(Run("foreign class Point {\n  construct new(x, y) {}\n  foreign x\n  foreign alignment\n}\n"
                "var p = Point.new(3, 4)\nSystem.print(p.x)\nSystem.print(p.alignment)\n"),
            WREN_RESULT_SUCCESS);
  // The constructor's arguments 3 and 4 reach the allocator. The output then shows p.x as 3 and
  // the alignment remainder as 0.
  EXPECT_EQ(host.allocatorArgs, (std::vector<double>{3, 4}));
  EXPECT_EQ(host.Output(), "3\n0\n");
}

TEST_F(WrenApi, ForeignClass_FinalizerRunsOnceOnCollectionAndAtFree) {
  ASSERT_EQ(Run("foreign class Point {\n  construct new(x, y) {}\n}\n"
                "for (i in 1..10) Point.new(1234, 0)\nvar kept = Point.new(1234, 1)\n"),
            WREN_RESULT_SUCCESS);
  // The ten Points from the loop are unreachable, and each is finalized once with x = 1234, so the
  // count is 10 * 1001. kept is a module variable and survives the collection.
  wrenCollectGarbage(vm);
  EXPECT_EQ(g_finalized, 10 * 1001);
  // A second collection adds nothing, which shows a finalizer never runs twice for the same
  // object.
  wrenCollectGarbage(vm);
  EXPECT_EQ(g_finalized, 10 * 1001);
  // Freeing the VM finalizes kept as well, which brings the total to 11 * 1001. vm is set to null
  // so TearDown does not free it again.
  wrenFreeVM(vm);
  vm = nullptr;
  EXPECT_EQ(g_finalized, 11 * 1001);
}

TEST_F(WrenApi, ForeignMethod_UnknownIsRuntimeErrorAtClassDefinition) {
  // BindMethod has no "missing()" signature, so the error is raised when the class definition
  // runs. The next run shows the VM still works after it.
  EXPECT_EQ(Run("class Native {\n  foreign static missing()\n}\n"), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].message, "Could not find foreign method 'missing()' for class Native in module 'main'.");
  EXPECT_EQ(Run("System.print(1)"), WREN_RESULT_SUCCESS);
}

TEST_F(WrenApi, ForeignMethod_AbortFiberIsCatchableByTry) {
  ASSERT_EQ(Run("class Native {\n  foreign static fail()\n}\n"
                "System.print(Fiber.new { Native.fail() }.try())\n"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.Output(), "failed in C\n");
}

TEST_F(WrenApi, ForeignClass_WithoutAllocatorIsRuntimeError) {
  // BindClass returns no allocator for Orphan, so constructing it is a runtime error rather than a
  // crash.
  EXPECT_EQ(Run("foreign class Orphan {\n  construct new() {}\n}\nOrphan.new()\n"), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].type, WREN_ERROR_RUNTIME);
}

TEST_F(WrenApi, Modules_LoaderSourceIsCompletedOnceAndResolverAliasesAreFreed) {
  // "alias" resolves to "util", which is already loaded. U2 and Util are therefore the same class,
  // the loader sees "util" only once, and onComplete runs only once.
  ASSERT_EQ(Run("import \"util\" for Util, Greeting\nimport \"alias\" for Util as U2\n"
                "System.print(Util.twice(21))\nSystem.print(Greeting)\nSystem.print(U2 == Util)\n"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.Output(), "42\nhi from util\ntrue\n");
  EXPECT_EQ(host.loadCompleted, 1);
  EXPECT_EQ(host.loaded, (std::vector<std::string>{"util"}));
}

TEST_F(WrenApi, Modules_UnknownAndRefusedImportsAreRuntimeErrors) {
  // The loader gives no source for "nothing".
  EXPECT_EQ(Run("import \"nothing\"\n"), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].message, "Could not load module 'nothing'.");
  host.errors.clear();
  // The resolver returns null for "refused", so the import fails before the loader is ever asked.
  EXPECT_EQ(Run("import \"refused\"\n"), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].message, "Could not resolve module 'refused' imported from 'main'.");
}

TEST_F(WrenApi, Modules_BuiltinMetaAndRandomWhenLoaderHasNone) {
  // The loader has no source for random or meta, yet both imports work. The seed 12345 fixes the
  // printed float.
  ASSERT_EQ(Run("import \"random\" for Random\nimport \"meta\" for Meta\n"
                "System.print(Random.new(12345).float())\nSystem.print(Meta.compileExpression(\"1 + 2\").call())\n"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.Output(), "0.42174239565409\n3\n");
}

TEST_F(WrenApi, UserData_GetAndSet) {
  EXPECT_EQ(wrenGetUserData(vm), &host);
  int other = 0;
  wrenSetUserData(vm, &other);
  EXPECT_EQ(wrenGetUserData(vm), &other);
  // The Host is restored so that callbacks and TearDown can still use HostOf.
  wrenSetUserData(vm, &host);
}

TEST_F(WrenApi, FreeVm_ReleasesOutstandingHandles) {
  ASSERT_EQ(Run("var List1 = [1, 2, 3]"), WREN_RESULT_SUCCESS);
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "main", "List1", 0);
  // Neither this handle nor the call handle on the next line is released. wrenFreeVM in TearDown
  // has to free them.
  wrenGetSlotHandle(vm, 0);
  wrenMakeCallHandle(vm, "count");
  // The sanitizer build reports a leak if these handles are not freed with the VM.
}

TEST_F(WrenApi, Handles_ChurnAndDoubleReleaseAreHarmless) {
  ASSERT_EQ(Run("var Value = \"kept\""), WREN_RESULT_SUCCESS);
  wrenEnsureSlots(vm, 1);
  // Each handle is released twice in a row across 5000 iterations. This stresses handle reuse and
  // expects the second release to be harmless.
  for (int i = 0; i < 5000; i++) {
    wrenGetVariable(vm, "main", "Value", 0);
    WrenHandle* h = wrenGetSlotHandle(vm, 0);
    wrenReleaseHandle(vm, h);
    wrenReleaseHandle(vm, h);
  }
  wrenGetVariable(vm, "main", "Value", 0);
  WrenHandle* live = wrenGetSlotHandle(vm, 0);
  // The live handle keeps the string alive through a collection. It is then restored into a
  // cleared slot and still reads "kept".
  wrenCollectGarbage(vm);
  wrenSetSlotNull(vm, 0);
  wrenSetSlotHandle(vm, 0, live);
  EXPECT_STREQ(wrenGetSlotString(vm, 0), "kept");
  wrenReleaseHandle(vm, live);
}

const char* const kNativeClass =
    "class Native {\n  foreign static where()\n  foreign static show(value)\n  foreign static same(a, b)\n"
    "  foreign static isA(value, cls)\n}\n";

TEST_F(WrenApi, Extension_CallerLocationIsTheLineOfTheCall) {
  std::string source = std::string(kNativeClass) + "var x = 1\n\nNative.where()\n";
  ASSERT_EQ(Run(source.c_str()), WREN_RESULT_SUCCESS);
  EXPECT_EQ(g_where, "main:9");
}

TEST_F(WrenApi, Extension_NestedCallRunsToStringAndSurvivesErrors) {
  g_shown.clear();
  g_toString = wrenMakeCallHandle(vm, "toString");
  // Bad's toString aborts, and Sneaky's toString transfers to the outer fiber. Both count as
  // failed nested calls, while the outer run still succeeds and prints 1 + 2 + 3 = 6.
  std::string source = std::string(kNativeClass) +
                       "class Bad {\n  construct new() {}\n  toString { Fiber.abort(\"bad toString\") }\n}\n"
                       "class Sneaky {\n  construct new(f) { _f = f }\n  toString { _f.transfer() }\n}\n"
                       "var n = Native.show([1, \"two\"])\nn = n + Native.show(Bad.new())\n"
                       "n = n + Native.show(Sneaky.new(Fiber.current))\nSystem.print(n)\n";
  EXPECT_EQ(Run(source.c_str()), WREN_RESULT_SUCCESS);
  wrenReleaseHandle(vm, g_toString);
  ASSERT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(g_shown[0], "[1, two]");
  EXPECT_EQ(g_shown[1], "<failed>");
  EXPECT_EQ(g_shown[2], "<failed>");
  EXPECT_EQ(host.Output(), "6\n");
  ASSERT_FALSE(host.errors.empty());
  // A failing nested call still reports its error to errorFn, even though the outer script goes
  // on.
  EXPECT_EQ(host.errors[0].message, "bad toString");
}

// Keeps all length bytes, including any inner NUL bytes, and checks that the text is still
// NUL-terminated just past length.
void WriteBytes(WrenVM* vm, const char* text, size_t length) {
  HostOf(vm)->writes.emplace_back(text, length);
  EXPECT_EQ(text[length], '\0');
}

// writeFn's NUL-terminated text ends at a NUL byte; the bytes callback gets the whole text, and once removed
// gives the output back to writeFn.
TEST_F(WrenApi, Extension_WriteBytesGetsTheWholeTextPastNulBytes) {
  wrenSetWriteBytesFn(vm, WriteBytes);
  ASSERT_EQ(Run("System.print(\"a\\0b\")\nSystem.write(\"\\0\\0tail\")\nSystem.print(\"\\0\")"),
            WREN_RESULT_SUCCESS);
  // Each of these strings holds NUL bytes that writeFn would have cut. The bytes callback receives
  // them whole, still as separate writes for text and newline.
  EXPECT_EQ(host.writes, (std::vector<std::string>{std::string("a\0b", 3), "\n", std::string("\0\0tail", 6),
                                                   std::string(1, '\0'), "\n"}));
  host.writes.clear();
  wrenSetWriteBytesFn(vm, nullptr);
  ASSERT_EQ(Run("System.print(\"a\\0b\")"), WREN_RESULT_SUCCESS);
  // With the callback removed, writeFn cuts "a\0b" at its NUL and receives only "a".
  EXPECT_EQ(host.writes, (std::vector<std::string>{"a", "\n"}));
  // A null VM is expected to be ignored here.
  wrenSetWriteBytesFn(nullptr, WriteBytes);
}

void ErrorBytes(WrenVM* vm, WrenErrorType type, const char* module, int line, const char* message, size_t length) {
  // The message is built from its length, so NUL bytes and anything after them are kept.
  HostOf(vm)->errors.push_back({type, module ? module : "<null>", line, std::string(message, length)});
  EXPECT_EQ(message[length], '\0');
}

// errorFn's NUL-terminated message ends at a NUL byte; the bytes callback gets every error, a runtime error's
// message whole, and once removed gives the errors back to errorFn.
TEST_F(WrenApi, Extension_ErrorBytesGetsTheWholeMessagePastNulBytes) {
  wrenSetErrorBytesFn(vm, ErrorBytes);
  struct Case {
    const char* source;
    std::vector<std::pair<WrenErrorType, std::string>> errors;
  };
  // A non-string error object arrives as "[error object]". A compile error sends only compile
  // errors, here two for "var = 1", and no stack trace.
  const Case cases[] = {
      {"Fiber.abort(\"a\\0b\")",
       {{WREN_ERROR_RUNTIME, std::string("a\0b", 3)}, {WREN_ERROR_STACK_TRACE, "(script)"}}},
      {"Fiber.abort(\"\\0\\0tail\\0\")",
       {{WREN_ERROR_RUNTIME, std::string("\0\0tail\0", 7)}, {WREN_ERROR_STACK_TRACE, "(script)"}}},
      {"Fiber.abort(1)", {{WREN_ERROR_RUNTIME, "[error object]"}, {WREN_ERROR_STACK_TRACE, "(script)"}}},
      {"var = 1", {{WREN_ERROR_COMPILE, "Error at '=': Expect variable name."},
                   {WREN_ERROR_COMPILE, "Error at '1': Expect end of file."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    host.errors.clear();
    EXPECT_NE(Run(c.source), WREN_RESULT_SUCCESS);
    std::vector<std::pair<WrenErrorType, std::string>> got;
    for (const ErrorRecord& e : host.errors) got.emplace_back(e.type, e.message);
    EXPECT_EQ(got, c.errors);
  }
  host.errors.clear();
  wrenSetErrorBytesFn(vm, nullptr);
  // Without the bytes callback, errorFn's message ends at the first NUL.
  ASSERT_EQ(Run("Fiber.abort(\"a\\0b\")"), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].message, "a");
  // As with the write callback, a null VM is expected to be ignored.
  wrenSetErrorBytesFn(nullptr, ErrorBytes);
}

TEST_F(WrenApi, Extension_SameAndInstanceOf) {
  std::string source = std::string(kNativeClass) +
                       "class A {\n  construct new() {}\n}\nclass B is A {\n  construct new() {}\n}\n"
                       "var a = A.new()\nSystem.print([Native.same(a, a), Native.same(a, A.new()), "
                       "Native.same(\"s\", \"s\"), Native.isA(B.new(), A), Native.isA(a, B), Native.isA(1, Num), "
                       "Native.isA(a, 3)])\n";
  ASSERT_EQ(Run(source.c_str()), WREN_RESULT_SUCCESS);
  // The results are, in order: the same object; two different instances; equal strings; a subclass
  // instance checked against its base; a base instance checked against its subclass; a number
  // checked against Num; and 3 passed where a class is expected.
  EXPECT_EQ(host.Output(), "[true, false, true, true, false, true, false]\n");
}

// Hostile scripts end in runtime errors with Wren's messages, never in a crash.
struct HostileCase {
  // Used as the generated test name.
  const char* name;
  const char* source;
  // The message expected in the first error report.
  const char* message;
};

class WrenHostile : public WrenApi, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(WrenHostile, EndsInRuntimeError) {
  // Each hostile script must end in a runtime error with its message. The following run then
  // proves that the VM can still execute code.
  EXPECT_EQ(Run(GetParam().source), WREN_RESULT_RUNTIME_ERROR);
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0].message, GetParam().message);
  EXPECT_EQ(Run("System.print(\"ok\")"), WREN_RESULT_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WrenHostile,
    ::testing::Values(
        HostileCase{"InfiniteRecursion", "var f\nf = Fn.new { f.call() }\nf.call()", "Stack overflow."},
        HostileCase{"DeepMethodRecursion", "class A {\n  static r(n) { r(n + 1) }\n}\nA.r(0)", "Stack overflow."},
        HostileCase{"HugeString", "var s = \"abc\" * 10000000000", "String is too large."},
        HostileCase{"HugeList", "var l = List.filled(1e12, 0)", "Size is too large."},
        HostileCase{"HugeListRepeat", "var l = [1, 2, 3] * 1e12", "List is too large."},
        HostileCase{"WrongOperand", "1 + \"a\"", "Right operand must be a number."},
        HostileCase{"BadSubscript", "[1, 2][\"x\"]", "Subscript must be a number or a range."},
        HostileCase{"NotAFunction", "Fiber.new(3)", "Argument must be a function."},
        HostileCase{"MissingMethod", "null.foo(1)", "Null does not implement 'foo(_)'."}),
    [](const ::testing::TestParamInfo<HostileCase>& p) { return std::string(p.param.name); });

// Each of the three sources nests deeper than the compiler accepts: 100000 parentheses, 100000
// unclosed list brackets and 5000 nested functions. Each must end as a compile error.
TEST_F(WrenApi, Compile_DeeplyNestedSourceIsCompileError) {
  std::string source = "var x = " + std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(Run(source.c_str()), WREN_RESULT_COMPILE_ERROR);
  std::string lists = "var x = " + std::string(100000, '[');
  EXPECT_EQ(Run(lists.c_str()), WREN_RESULT_COMPILE_ERROR);
  std::string fns = "var x = ";
  for (int i = 0; i < 5000; i++) fns += "Fn.new {";
  EXPECT_EQ(Run(fns.c_str()), WREN_RESULT_COMPILE_ERROR);
}

TEST_F(WrenApi, Maps_IterateInInsertionOrderAfterRemovals) {
  // Of the keys k0 to k49, only multiples of 3 are kept, which leaves 17 keys. The two new keys
  // then come after them, so iteration keeps insertion order across removals.
  ASSERT_EQ(Run("var m = {}\nfor (i in 0...50) m[\"k%(i)\"] = i\nfor (i in 0...50) if (i % 3 != 0) m.remove(\"k%(i)\")\n"
                "m[\"new\"] = 1\nm[3.5] = 2\nvar keys = []\nfor (e in m) keys.add(e.key)\nSystem.print(keys.join(\",\"))\n"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.Output(), "k0,k3,k6,k9,k12,k15,k18,k21,k24,k27,k30,k33,k36,k39,k42,k45,k48,new,3.5\n");
}

// Call handles for every kind of signature: subscripts, setters, operators and getters.
struct SignatureCase {
  const char* signature;
  // How many argument slots after the receiver are filled, each with 10.
  int arguments;
  const char* expected;  // the result's toString
};

class WrenSignatures : public WrenApi, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(WrenSignatures, CallHandleReachesTheMethod) {
  // Each case passes 10 for every argument. [_] gives 10 * 2 = 20, [_]=(_) gives a + v = 20, x=(_)
  // gives 30, +(_) gives 11, and many gives a + p = 20.
  ASSERT_EQ(Run("class S {\n  construct new() {}\n  [a] { a * 2 }\n  [a, b] { a + b }\n  [a]=(v) { a + v }\n"
                "  x=(v) { v * 3 }\n  - { \"neg\" }\n  !{ \"not\" }\n  +(o) { o + 1 }\n  count { 7 }\n"
                "  many(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) { a + p }\n}\nvar Instance = S.new()\n"),
            WREN_RESULT_SUCCESS);
  const SignatureCase& c = GetParam();
  WrenHandle* call = wrenMakeCallHandle(vm, c.signature);
  ASSERT_NE(call, nullptr);
  wrenEnsureSlots(vm, c.arguments + 1);
  wrenGetVariable(vm, "main", "Instance", 0);
  for (int i = 1; i <= c.arguments; i++) wrenSetSlotDouble(vm, i, 10);
  // The call's result is left in slot 0, where it becomes the receiver of the toString call below.
  ASSERT_EQ(wrenCall(vm, call), WREN_RESULT_SUCCESS) << (host.errors.empty() ? "" : host.errors[0].message);
  wrenReleaseHandle(vm, call);
  WrenHandle* toString = wrenMakeCallHandle(vm, "toString");
  ASSERT_EQ(wrenCall(vm, toString), WREN_RESULT_SUCCESS);
  EXPECT_STREQ(wrenGetSlotString(vm, 0), c.expected);
  wrenReleaseHandle(vm, toString);
}

// The many(...) case uses sixteen parameters, the largest count that still gets a handle.
INSTANTIATE_TEST_SUITE_P(Kinds, WrenSignatures,
                         ::testing::Values(SignatureCase{"[_]", 1, "20"}, SignatureCase{"[_,_]", 2, "20"},
                                           SignatureCase{"[_]=(_)", 2, "20"}, SignatureCase{"x=(_)", 1, "30"},
                                           SignatureCase{"-", 0, "neg"}, SignatureCase{"!", 0, "not"},
                                           SignatureCase{"+(_)", 1, "11"}, SignatureCase{"count", 0, "7"},
                                           SignatureCase{"many(_,_,_,_,_,_,_,_,_,_,_,_,_,_,_,_)", 16, "20"}));

TEST_F(WrenApi, CallHandle_MoreThanSixteenParametersIsRefused) {
  // Seventeen parameters are refused with a null handle.
  EXPECT_EQ(wrenMakeCallHandle(vm, "f(_,_,_,_,_,_,_,_,_,_,_,_,_,_,_,_,_)"), nullptr);
}

TEST_F(WrenApi, Call_WithoutACallHandleOrSlotsIsAnErrorNotACrash) {
  ASSERT_EQ(Run("var Value = [1]\nclass T {\n  static ok { 1 }\n}\n"), WREN_RESULT_SUCCESS);
  WrenHandle* ok = wrenMakeCallHandle(vm, "ok");
  // No slots were set up since the last run.
  EXPECT_EQ(wrenCall(vm, ok), WREN_RESULT_RUNTIME_ERROR);
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "main", "Value", 0);
  WrenHandle* value = wrenGetSlotHandle(vm, 0);
  // A handle to a list value is not a call handle, so the call is refused.
  EXPECT_EQ(wrenCall(vm, value), WREN_RESULT_RUNTIME_ERROR);
  EXPECT_EQ(wrenCall(vm, nullptr), WREN_RESULT_RUNTIME_ERROR);
  wrenReleaseHandle(vm, ok);
  wrenGetVariable(vm, "main", "T", 0);
  EXPECT_EQ(wrenCall(vm, ok), WREN_RESULT_RUNTIME_ERROR);  // released
  wrenReleaseHandle(vm, value);
  // After all these refusals the VM still runs a script.
  EXPECT_EQ(Run("System.print(\"usable\")"), WREN_RESULT_SUCCESS);
}

TEST_F(WrenApi, ForeignClass_HostCreatesInstancesWithSetSlotNewForeign) {
  ASSERT_EQ(Run("foreign class Point {\n  construct new(x, y) {}\n  foreign x\n}\nclass Plain {}\n"),
            WREN_RESULT_SUCCESS);
  wrenEnsureSlots(vm, 3);
  // The class is in slot 1 and the new instance goes to slot 0, the reverse of the layout in an
  // allocator. The data is expected to be 16-byte aligned.
  wrenGetVariable(vm, "main", "Point", 1);
  auto* p = static_cast<Point*>(wrenSetSlotNewForeign(vm, 0, 1, sizeof(Point)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  p->x = 7;
  EXPECT_EQ(wrenGetSlotType(vm, 0), WREN_TYPE_FOREIGN);
  EXPECT_EQ(wrenGetSlotForeign(vm, 0), p);
  WrenHandle* x = wrenMakeCallHandle(vm, "x");
  // Slot 0 holds the new instance, so calling x reads back the 7 the host stored.
  ASSERT_EQ(wrenCall(vm, x), WREN_RESULT_SUCCESS);
  EXPECT_EQ(wrenGetSlotDouble(vm, 0), 7);
  wrenReleaseHandle(vm, x);
  // Only a foreign class makes foreign objects; the target slot is left alone otherwise.
  wrenEnsureSlots(vm, 3);
  wrenGetVariable(vm, "main", "Plain", 1);
  wrenSetSlotDouble(vm, 0, 5);
  // Slot 1 holds the plain class and slot 2 holds null; neither is a foreign class. Both calls
  // return null and leave the 5 in slot 0.
  EXPECT_EQ(wrenSetSlotNewForeign(vm, 0, 1, 8), nullptr);
  EXPECT_EQ(wrenSetSlotNewForeign(vm, 0, 2, 8), nullptr);
  EXPECT_EQ(wrenGetSlotDouble(vm, 0), 5);
  // Sizes no allocation can give are refused without touching the slot.
  wrenGetVariable(vm, "main", "Point", 1);
  // Each of these sizes must return null and leave the 5 in slot 0.
  for (size_t size : {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX / 2, size_t(1) << 40}) {
    EXPECT_EQ(wrenSetSlotNewForeign(vm, 0, 1, size), nullptr) << size;
    EXPECT_EQ(wrenGetSlotDouble(vm, 0), 5);
  }
}

TEST_F(WrenApi, Reentry_InterpretAndCallFromAForeignMethodAreRefusedAndTheScriptGoesOn) {
  ASSERT_EQ(Run("class T {\n  static ok { 1 }\n}\n"), WREN_RESULT_SUCCESS);
  g_reenterCall = wrenMakeCallHandle(vm, "ok");
  // reenter() is called both from the root fiber and from a fiber the script created. Both calls
  // print true, nothing is reported to errorFn, and the script continues on to "after".
  EXPECT_EQ(Run("foreign class Native {\n  foreign static reenter()\n}\n"
                "System.print(Native.reenter())\nvar f = Fiber.new { Native.reenter() }\n"
                "System.print(f.call())\nSystem.print(\"after\")\n"),
            WREN_RESULT_SUCCESS);
  wrenReleaseHandle(vm, g_reenterCall);
  g_reenterCall = nullptr;
  EXPECT_EQ(host.Output(), "true\ntrue\nafter\n");
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(WrenApi, CollectGarbage_AcceptsNull) { wrenCollectGarbage(nullptr); }

TEST_F(WrenApi, ForeignClass_WithOnlyStaticMethodsNeedsNoAllocator) {
  // Classes that only group static foreign methods are declared foreign with no allocator.
  ASSERT_EQ(Run("foreign class Native {\n  foreign static same(a, b)\n}\nSystem.print(Native.same(1, 1))\n"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.Output(), "true\n");
}

// The fixture's VM is replaced by one with a 64 KiB heap and 10% growth. Only the class binding is
// set, so no output or errors are recorded. TearDown frees this new VM.
TEST_F(WrenApi, Configuration_SmallHeapCollectsWhileScriptsRun) {
  wrenFreeVM(vm);
  WrenConfiguration config;
  wrenInitConfiguration(&config);
  config.bindForeignClassFn = BindClass;
  config.initialHeapSize = 64 * 1024;
  config.minHeapSize = 64 * 1024;
  config.heapGrowthPercent = 10;
  config.userData = &host;
  vm = wrenNewVM(&config);
  ASSERT_EQ(Run("foreign class Point {\n  construct new(x, y) {}\n}\n"
                "for (i in 1..5000) Point.new(i, [i, \"%(i)\"])\n"),
            WREN_RESULT_SUCCESS);
  // A finalizer runs during the loop, which shows that collections happen during the run.
  EXPECT_GT(g_finalized, 0);  // collected without wrenCollectGarbage
}

TEST_F(WrenApi, Lists_InsertCountsNegativeIndexesFromTheEndAndIgnoresOutOfRange) {
  wrenEnsureSlots(vm, 2);
  wrenSetSlotNewList(vm, 0);
  const double values[] = {1, 2, 3};
  for (double v : values) {
    wrenSetSlotDouble(vm, 1, v);
    wrenInsertInList(vm, 0, -1, 1);
  }
  wrenSetSlotDouble(vm, 1, 9);
  // A negative index counts as count + 1 + index. With a count of 3, -2 maps to 2, so 9 goes
  // before the last element, giving 1 2 9 3.
  wrenInsertInList(vm, 0, -2, 1);  // before the last element
  // With a count of 4, index 5 is past the end and -6 maps to -1, so both inserts are ignored.
  // Index 4 equals the count and appends.
  wrenInsertInList(vm, 0, 5, 1);   // past the end: ignored
  wrenInsertInList(vm, 0, -6, 1);  // before the start: ignored
  wrenInsertInList(vm, 0, 4, 1);   // at the count: appends
  std::string joined;
  for (int i = 0; i < wrenGetListCount(vm, 0); i++) {
    wrenGetListElement(vm, 0, i, 1);
    joined += std::to_string(static_cast<int>(wrenGetSlotDouble(vm, 1))) + " ";
  }
  EXPECT_EQ(joined, "1 2 9 3 9 ");
}

TEST_F(WrenApi, Modules_OnCompleteRunsEvenWhenTheLoadedModuleDoesNotCompile) {
  wrenFreeVM(vm);
  WrenConfiguration config;
  wrenInitConfiguration(&config);
  config.errorFn = Error;
  config.userData = &host;
  // A lambda with no captures converts to the plain function pointer that loadModuleFn expects. It
  // returns the same broken source for every name.
  config.loadModuleFn = [](WrenVM* v, const char*) {
    WrenLoadModuleResult result{nullptr, nullptr, nullptr};
    // Sixteen bytes fit the twelve characters and the terminating NUL.
    char* text = new char[16];
    std::strcpy(text, "var = broken");
    result.source = text;
    result.userData = text;
    result.onComplete = LoadComplete;
    HostOf(v)->loaded.emplace_back("broken");
    return result;
  };
  vm = wrenNewVM(&config);
  // The loaded module first reports its own compile error. The import then fails with "Could not
  // compile module", and onComplete has still run once to free the text.
  EXPECT_EQ(Run("import \"broken\"\n"), WREN_RESULT_RUNTIME_ERROR);
  EXPECT_EQ(host.loadCompleted, 1);
  ASSERT_GE(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[0].type, WREN_ERROR_COMPILE);
  EXPECT_EQ(host.errors[0].module, "broken");
  EXPECT_EQ(host.errors[1].message, "Could not compile module 'broken'.");
}

const char* const kNestClass =
    "class Nest {\n  foreign static keep(value, other)\n  foreign static tooFew(value)\n  foreign static where()\n}\n";

TEST_F(WrenApi, Extension_NestedCallKeepsTheCallersSlotsThroughDeepAndNestedForeignCalls) {
  g_shown.clear();
  g_where.clear();
  g_toString = wrenMakeCallHandle(vm, "toString");
  g_twoArgs = wrenMakeCallHandle(vm, "call(_,_)");
  // Deep's toString recurses far enough to grow the nested fiber's stack, and calls a foreign method itself.
  std::string source = std::string(kNestClass) +
                       "class Deep {\n  construct new() {}\n  down(n) { n == 0 ? Nest.where() : down(n - 1) }\n"
                       "  toString {\n    down(500)\n    return \"deep\"\n  }\n}\n"
                       "System.print(Nest.keep(Deep.new(), 3))\nSystem.print(Nest.keep([1], 4))\n"
                       "System.print(Nest.tooFew(Fn.new {|a, b| a }))\n";
  EXPECT_EQ(Run(source.c_str()), WREN_RESULT_SUCCESS) << (host.errors.empty() ? "" : host.errors[0].message);
  wrenReleaseHandle(vm, g_toString);
  wrenReleaseHandle(vm, g_twoArgs);
  EXPECT_EQ(host.Output(), "true\ntrue\ntrue\n");
  EXPECT_EQ(g_shown, (std::vector<std::string>{"deep", "[1]"}));
  EXPECT_EQ(g_where, "main:8");
}

TEST_F(WrenApi, Extension_CallerLocationIsUnknownWithoutScriptCode) {
  ASSERT_EQ(Run(kNestClass), WREN_RESULT_SUCCESS);
  const char* module = "untouched";
  int line = -7;
  // After the run no script code is executing, so no location is reported and the out-parameters
  // keep their values.
  EXPECT_FALSE(wrenGetCallerLocation(vm, &module, &line));
  // A foreign method that the host calls directly has no script caller either.
  g_where = "untouched";
  WrenHandle* where = wrenMakeCallHandle(vm, "where()");
  wrenEnsureSlots(vm, 1);
  wrenGetVariable(vm, "main", "Nest", 0);
  EXPECT_EQ(wrenCall(vm, where), WREN_RESULT_SUCCESS);
  // Calling where() directly from the host gives it no script caller, so g_where keeps
  // "untouched".
  EXPECT_EQ(g_where, "untouched");
  EXPECT_FALSE(wrenGetCallerLocation(vm, &module, &line));
  EXPECT_STREQ(module, "untouched");
  EXPECT_EQ(line, -7);
  wrenReleaseHandle(vm, where);
}

}  // namespace

namespace {

// Maps find number keys whatever order and shape they were inserted in: the lookup that treats a map of
// consecutive keys like an array must never answer for a key it does not hold.
struct NumberKeyCase {
  // Used as the generated test name.
  const char* name;
  const char* keys;  // a Wren expression giving the keys, in insertion order
};

class WrenMapNumberKeys : public WrenApi, public ::testing::WithParamInterface<NumberKeyCase> {};

// Builds a map with key k and value k * 10. It checks every key, probes a set of absent numbers,
// overwrites all values, removes the first key, then checks the count and re-adding the removed
// key. It prints true only if every check holds.
TEST_P(WrenMapNumberKeys, EveryKeyIsFoundAndNoOtherIs) {
  // Probe numbers that happen to be keys, such as 0.5 in the Fractional case, are skipped by the
  // keys.contains test.
  std::string source = std::string("var keys = ") + GetParam().keys +
                       "\nvar m = {}\nfor (k in keys) m[k] = k * 10\n"
                       "var ok = true\n"
                       "for (k in keys) if (m[k] != k * 10 || !m.containsKey(k)) ok = false\n"
                       "for (k in [-1, 0.5, 1.5, 7.25, 1e9, -0.5]) if (!keys.contains(k) && m.containsKey(k)) ok = false\n"
                       "for (k in keys) m[k] = k * 20\n"
                       "for (k in keys) if (m[k] != k * 20) ok = false\n"
                       "var removed = keys.count > 0 ? keys[0] : null\n"
                       "if (removed != null) m.remove(removed)\n"
                       "for (k in keys) if (k != removed && m[k] != k * 20) ok = false\n"
                       "if (removed != null && m.containsKey(removed)) ok = false\n"
                       "if (m.count != (removed == null ? 0 : keys.count - 1)) ok = false\n"
                       "if (removed != null) m[removed] = 1\n"
                       "if (removed != null && m[removed] != 1) ok = false\n"
                       "System.print(ok)\n";
  ASSERT_EQ(Run(source.c_str()), WREN_RESULT_SUCCESS) << (host.errors.empty() ? "" : host.errors[0].message);
  EXPECT_EQ(host.Output(), "true\n");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WrenMapNumberKeys,
    ::testing::Values(NumberKeyCase{"FromZero", "(0...100).toList"}, NumberKeyCase{"FromOne", "(1..100).toList"},
                      NumberKeyCase{"Descending", "(100..1).toList"},
                      NumberKeyCase{"Negative", "(-50..50).toList"},
                      NumberKeyCase{"Strided", "(0...100).map {|i| i * 3 }.toList"},
                      NumberKeyCase{"Fractional", "(0...100).map {|i| i / 4 }.toList"},
                      NumberKeyCase{"WithGap", "(0...50).toList + (51...100).toList"},
                      NumberKeyCase{"Shuffled", "[5, 3, 0, 1, 4, 2, 9, 7, 8, 6]"},
                      NumberKeyCase{"NegativeZeroFirst", "[-0, 1, 2, 3]"},
                      NumberKeyCase{"Huge", "[1e300, 1e300 + 1e285, -1e300]"}),
    [](const ::testing::TestParamInfo<NumberKeyCase>& p) { return std::string(p.param.name); });

// Counting entries: start with 20, remove 0 (19), add "x" (20), remove 1 to 9 (11), add 0 again
// (12), then add 20 to 39 (32). Key 5 was removed, so m[5] is null.
TEST_F(WrenApi, Maps_MixedKeysAndRemovalOfTheFirstEntryKeepLookupsRight) {
  ASSERT_EQ(Run("var m = {}\nfor (i in 0...20) m[i] = i\nm.remove(0)\nm[\"x\"] = 1\nfor (i in 1...10) m.remove(i)\n"
                "m[0] = \"zero\"\nfor (i in 20...40) m[i] = i\n"
                "System.print([m[0], m[5], m[10], m[19], m[20], m[39], m[\"x\"], m.count])\n"),
            WREN_RESULT_SUCCESS);
  EXPECT_EQ(host.Output(), "[zero, null, 10, 19, 20, 39, 1, 32]\n");
}

}  // namespace
