// The interpreter loop, modules, errors and the embedding API.
#include "wren_opcodes.h"
#include "wren_value.h"
#include "wren_vm_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace {

// Frees and returns null when asked for zero bytes; any other size goes to std::realloc, which
// allocates fresh when memory is null. The user-data argument is ignored.
void* DefaultReallocate(void* memory, size_t newSize, void*) {
  if (newSize == 0) {
    std::free(memory);
    return nullptr;
  }
  return std::realloc(memory, newSize);
}

// Records the error on the running fiber; the interpreter sees it through WrenHasError after the
// step that set it returns.
void SetError(WrenVM* vm, Value message) { vm->fiber->error = message; }

// The secret under which the VM's Maps hash numbers: from the system's entropy, or where none can be had,
// from the time and the VM's address.
uint64_t DrawHashKey(const void* vm) {
  uint64_t key = 0;
#if defined(__unix__) || defined(__APPLE__)
  // getentropy returns 0 when it filled the key; on failure the key falls back to the clock below.
  if (getentropy(&key, sizeof key) == 0) return key;
#endif
  // Fallback key: the steady clock's tick count, XORed with the VM's address times a constant, so
  // two VMs created in the same tick still get different keys.
  key = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return key ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vm)) * 0x9e3779b97f4a7c15ull);
}

}  // namespace

// Wraps the C string in a new String and makes it the running fiber's error, so a primitive can
// fail with a plain message.
void WrenRuntimeErrorString(WrenVM* vm, const char* message) { SetError(vm, WrenNewString(vm, message)); }

int WrenFnLine(ObjFn* fn, const uint8_t* ip) {
  long offset = ip - fn->code.data - 1;
  if (offset < 0) offset = 0;
  if (offset >= fn->debug->lines.count) offset = fn->debug->lines.count - 1;
  if (offset < 0) return 0;
  return fn->debug->lines.data[offset];
}

// ---------------------------------------------------------------- configuration and life cycle

extern "C" int wrenGetVersionNumber(void) { return WREN_VERSION_NUMBER; }

// Fills every field with the defaults that wrenNewVM also falls back to: 10 MiB initial heap, 1
// MiB minimum, 50% growth, and no host callbacks.
extern "C" void wrenInitConfiguration(WrenConfiguration* config) {
  config->reallocateFn = DefaultReallocate;
  config->resolveModuleFn = nullptr;
  config->loadModuleFn = nullptr;
  config->bindForeignMethodFn = nullptr;
  config->bindForeignClassFn = nullptr;
  config->writeFn = nullptr;
  config->errorFn = nullptr;
  config->initialHeapSize = 1024 * 1024 * 10;
  config->minHeapSize = 1024 * 1024;
  config->heapGrowthPercent = 50;
  config->userData = nullptr;
  config->maxHeapSize = 0;
}

// Starts from the defaults and copies the host's configuration over them. Zero or negative sizing
// fields and a null allocator then get their defaults back, so a partly filled configuration still
// works.
extern "C" WrenVM* wrenNewVM(WrenConfiguration* config) {
  WrenConfiguration c;
  wrenInitConfiguration(&c);
  if (config) {
    c = *config;
    if (!c.reallocateFn) c.reallocateFn = DefaultReallocate;
    if (c.initialHeapSize == 0) c.initialHeapSize = 1024 * 1024 * 10;
    if (c.minHeapSize == 0) c.minHeapSize = 1024 * 1024;
    if (c.heapGrowthPercent <= 0) c.heapGrowthPercent = 50;
  }
  // The VM itself is allocated through the configured allocator with the host's user data, then
  // built in place. A failed allocation returns null before anything else is touched.
  void* memory = c.reallocateFn(nullptr, sizeof(WrenVM), c.userData);
  if (!memory) return nullptr;
  WrenVM* vm = new (memory) WrenVM();
  vm->config = c;
  vm->nextGC = c.initialHeapSize;
  // The hash key is drawn once per VM, before any Map exists, so every Map of this VM hashes
  // numbers with the same secret.
  vm->hashKey = DrawHashKey(vm);
  // The first symbols are the methods the interpreter handles inline for numbers, ranges, lists and maps.
  for (const char* op : {"+(_)", "-(_)", "*(_)", "/(_)", "<(_)", ">(_)", "<=(_)", ">=(_)", "==(_)", "!=(_)",
                         "%(_)", "iterate(_)", "iteratorValue(_)", "[_]", "[_]=(_)", "remove(_)"})
    vm->methodNames.Add(op);
  // The out-of-memory message is allocated up front, so reporting a later allocation failure needs
  // no allocation. A failure here or while building the core module frees the half-built VM and
  // returns null.
  try {
    vm->outOfMemory = AsString(WrenNewString(vm, "Out of memory."));
    vm->modules = WrenNewMap(vm);
    WrenInitializeCore(vm);
  } catch (const WrenOutOfMemory&) {
    // Clearing these first means wrenFreeVM finds no running fiber or compiler chain to walk in
    // the half-built VM.
    vm->fiber = nullptr;
    vm->compiler = nullptr;
    wrenFreeVM(vm);
    return nullptr;
  }
  return vm;
}

// Teardown order: every heap object, then both handle lists, then the gray stack, then the VM. The
// allocator and user data are read out before the destructor runs, because the last free needs
// them.
extern "C" void wrenFreeVM(WrenVM* vm) {
  if (!vm) return;
  // Set first, so code reached during teardown can tell the VM is going away;
  // wrenReserveExternalBytes refuses to reserve once it is set.
  vm->freeing = true;
  WrenHeapFreeAll(vm);
  // Live handles and released ones waiting for reuse are two separate lists, and each node of both
  // is freed here.
  for (WrenHandle* list : {vm->handles, vm->releasedHead}) {
    WrenHandle* h = list;
    while (h) {
      WrenHandle* next = h->next;
      WrenReallocate(vm, h, sizeof(WrenHandle), 0);
      h = next;
    }
  }
  // The gray stack is freed straight through the configured allocator rather than through
  // WrenReallocate.
  if (vm->gray) vm->config.reallocateFn(vm->gray, 0, vm->config.userData);
  WrenReallocateFn realloc = vm->config.reallocateFn;
  void* userData = vm->config.userData;
  vm->~WrenVM();
  realloc(vm, 0, userData);
}

extern "C" void wrenCollectGarbage(WrenVM* vm) {
  if (vm) WrenCollect(vm);
}

// ---------------------------------------------------------------- modules and variables

ObjModule* WrenGetModule(WrenVM* vm, Value name) {
  // Modules are keyed by name Value; the core module sits under null. A missing entry reads as
  // kUndefinedVal and is returned as null.
  Value m = WrenMapGet(vm->modules, name);
  return m == kUndefinedVal ? nullptr : AsModule(m);
}

Value WrenFindVariable(WrenVM*, ObjModule* module, const char* name) {
  // A name that was only declared also has an index, and its slot still holds kUndefinedVal, which
  // is returned as if the name were absent.
  int symbol = module->variableNames->Find(name);
  if (symbol < 0) return kUndefinedVal;
  return module->variables.data[symbol];
}

// Returns the variable's index, -1 when the name is already defined, or -2 when the module has no
// room. A declared but undefined slot is filled in place and keeps the index the declaration gave
// it.
int WrenDefineVariable(WrenVM* vm, ObjModule* module, const char* name, size_t length, Value value, int*) {
  std::string_view n(name, length);
  int symbol = module->variableNames->Find(n);
  if (symbol >= 0) {
    if (module->variables.data[symbol] != kUndefinedVal) return -1;
    module->variables.data[symbol] = value;
    return symbol;
  }
  // 1 << 16 is 65536 slots, the most a two-byte module-variable operand can address.
  if (module->variables.count >= (1 << 16)) return -2;
  // The value is kept rooted while the variable buffer grows, since growing may collect.
  if (IsObj(value)) WrenPushRoot(vm, AsObj(value));
  BufferWrite(vm, module->variables, value);
  if (IsObj(value)) WrenPopRoot(vm);
  // The value is written before the name is added, so each name's index and its value's slot stay
  // equal.
  return module->variableNames->Add(n);
}

int WrenDeclareVariable(WrenVM* vm, ObjModule* module, const char* name, size_t length, int) {
  // Reserves a slot holding kUndefinedVal so code compiled before the definition can refer to the
  // index. The final int argument is not used.
  BufferWrite(vm, module->variables, kUndefinedVal);
  return module->variableNames->Add(std::string_view(name, length));
}

namespace {

// Registers a new module under `name` with every core class already defined in it, as each module starts.
ObjModule* NewModuleWithCore(WrenVM* vm, Value name) {
  // A non-String name gives a module without a name; that is how the core module, keyed by null,
  // is made.
  ObjModule* module = WrenNewModule(vm, IsString(name) ? AsString(name) : nullptr);
  WrenPushRoot(vm, &module->obj);
  // Registered before the core variables are copied, so the module is reachable from the modules
  // map, and rooted by it, while the copying allocates.
  WrenMapSet(vm, vm->modules, name, ObjVal(module));
  WrenPopRoot(vm);
  // Copies each core variable by name and value into the new module. The copies are separate
  // slots: a later change to one module's variable does not show in the other.
  ObjModule* core = WrenGetModule(vm, kNullVal);
  for (int i = 0; i < core->variables.count; i++) {
    const std::string& n = core->variableNames->names[static_cast<size_t>(i)];
    WrenDefineVariable(vm, module, n.data(), n.size(), core->variables.data[i], nullptr);
  }
  return module;
}

}  // namespace

ObjClosure* WrenCompileInModule(WrenVM* vm, Value name, const char* source, bool isExpression,
                                bool printErrors) {
  ObjModule* module = WrenGetModule(vm, name);
  // Compiling into a name with no module yet creates that module, with the core classes, first.
  if (module == nullptr) module = NewModuleWithCore(vm, name);
  ObjFn* fn = WrenCompile(vm, module, source, isExpression, printErrors);
  if (fn == nullptr) return nullptr;
  // The compiled function is rooted while the closure that wraps it is allocated.
  WrenPushRoot(vm, &fn->obj);
  ObjClosure* closure = WrenNewClosure(vm, fn);
  WrenPopRoot(vm);
  return closure;
}

namespace {

// Gives the canonical name of an import, or null (with the error set) when the resolver refuses it.
Value ResolveModule(WrenVM* vm, Value name) {
  // Without a resolver the import name is used as it stands.
  if (vm->config.resolveModuleFn == nullptr) return name;
  ObjFiber* fiber = vm->fiber;
  // The importer is the module of the innermost frame, the code running the import; a module
  // without a name is passed to the resolver as null.
  ObjFn* fn = fiber->frames[fiber->numFrames - 1].closure->fn;
  ObjString* importer = fn->module->name;
  const char* resolved = vm->config.resolveModuleFn(vm, importer ? importer->value : nullptr, AsCString(name));
  // A null answer refuses the import: the error is set on the fiber and the null result makes
  // WrenImportModule stop.
  if (resolved == nullptr) {
    vm->fiber->error = WrenStringFormat(vm, "Could not resolve module '@' imported from '$'.", name,
                                        importer ? importer->value : "(core)");
    return kNullVal;
  }
  // The resolver may hand back the very string it was given, which must not be freed; the original
  // Value is reused.
  if (resolved == AsCString(name)) return name;
  Value result = kNullVal;
  // The resolved name is copied into a String, and the host's buffer is then freed with the
  // configured allocator on both paths, including when the copy fails for lack of memory.
  try {
    result = WrenNewString(vm, resolved);
  } catch (const WrenOutOfMemory&) {
    vm->config.reallocateFn(const_cast<char*>(resolved), 0, vm->config.userData);
    throw;
  }
  vm->config.reallocateFn(const_cast<char*>(resolved), 0, vm->config.userData);
  return result;
}

}  // namespace

// Returns the module itself when it is already loaded, a closure for the module's body when it was
// just compiled, or null with the fiber's error set.
Value WrenImportModule(WrenVM* vm, Value name) {
  name = ResolveModule(vm, name);
  // A resolver failure surfaces as the fiber's error here.
  if (WrenHasError(vm->fiber)) return kNullVal;
  Value existing = WrenMapGet(vm->modules, name);
  // A loaded module is looked up by its resolved name, so two spellings that resolve alike share
  // one module.
  if (existing != kUndefinedVal) return existing;
  // The name is rooted because loading and compiling allocate, and a resolved name is a fresh
  // String that nothing else holds.
  WrenPushRoot(vm, AsObj(name));
  WrenLoadModuleResult result{nullptr, nullptr, nullptr};
  if (vm->config.loadModuleFn != nullptr) result = vm->config.loadModuleFn(vm, AsCString(name));
  const char* source = result.source;
  bool isBuiltin = false;
  // When the host gives no source, the built-in modules are tried. onComplete is dropped because
  // the host's result holds nothing to release.
  if (source == nullptr) {
    result.onComplete = nullptr;
    source = WrenBuiltinModuleSource(AsCString(name));
    isBuiltin = source != nullptr;
  }
  if (source == nullptr) {
    vm->fiber->error = WrenStringFormat(vm, "Could not load module '@'.", name);
    WrenPopRoot(vm);
    return kNullVal;
  }
  if (isBuiltin) {
    // Create the module first so it is marked as the VM's own before its classes are bound.
    NewModuleWithCore(vm, name)->isBuiltin = true;
  }
  ObjClosure* closure = nullptr;
  try {
    // The host's onComplete runs after compiling on both the success path and the out-of-memory
    // path, so host buffers are released exactly once either way.
    closure = WrenCompileInModule(vm, name, source, false, true);
  } catch (const WrenOutOfMemory&) {
    if (result.onComplete) result.onComplete(vm, AsCString(name), result);
    throw;
  }
  // Called before the compile result is checked, so a failed compile still releases the host's
  // buffer.
  if (result.onComplete) result.onComplete(vm, AsCString(name), result);
  if (closure == nullptr) {
    vm->fiber->error = WrenStringFormat(vm, "Could not compile module '@'.", name);
    WrenPopRoot(vm);
    return kNullVal;
  }
  WrenPopRoot(vm);
  // The caller runs this closure as the module's body; IMPORT_MODULE does so at once.
  return ObjVal(closure);
}

// Reads a variable of an already imported module by name; a name the module does not have sets the
// fiber's error and gives null.
static Value GetModuleVariable(WrenVM* vm, ObjModule* module, Value variableName) {
  ObjString* variable = AsString(variableName);
  int symbol = module->variableNames->Find(std::string_view(variable->value, variable->length));
  if (symbol != -1) return module->variables.data[symbol];
  vm->fiber->error = WrenStringFormat(vm, "Could not find a variable named '@' in module '$'.", variableName,
                                      module->name ? module->name->value : "core");
  return kNullVal;
}

// ---------------------------------------------------------------- errors

void WrenPrintStackTrace(WrenVM* vm, ObjFiber* fiber) {
  // Nothing is reported when the host has no error output.
  if (!WrenReportsErrors(vm)) return;
  if (IsString(fiber->error)) {
    // The whole String, NUL bytes included: a script may abort with any text.
    ObjString* message = AsString(fiber->error);
    WrenReportError(vm, WREN_ERROR_RUNTIME, nullptr, -1, message->value, message->length);
  } else {
    static constexpr char kErrorObject[] = "[error object]";
    WrenReportError(vm, WREN_ERROR_RUNTIME, nullptr, -1, kErrorObject, sizeof kErrorObject - 1);
  }
  // Frames are reported innermost first. Those whose module has no name (the core library and call
  // stubs) are skipped.
  for (int i = fiber->numFrames - 1; i >= 0; i--) {
    CallFrame* frame = &fiber->frames[i];
    ObjFn* fn = frame->closure->fn;
    if (fn->module == nullptr || fn->module->name == nullptr) continue;
    int line = WrenFnLine(fn, frame->ip);
    WrenReportError(vm, WREN_ERROR_STACK_TRACE, fn->module->name->value, line, fn->debug->name,
                    std::strlen(fn->debug->name));
  }
}

// Unwinds to the nearest fiber run with try(); when none, reports the error and stops the VM.
static void HandleRuntimeError(WrenVM* vm) {
  // Walks the caller chain from the failing fiber. Each fiber on the way gets the error and is
  // unlinked from its caller, so none can be resumed into the dead call.
  ObjFiber* current = vm->fiber;
  Value error = current->error;
  while (current != nullptr) {
    current->error = error;
    ObjFiber* caller = current->caller;
    current->caller = nullptr;
    if (caller != nullptr) caller->callee = nullptr;
    // Past the time budget no fiber may catch the error: a script that tried the work again would run on.
    if (current->state == FiberState::Try && caller != nullptr && !vm->isDeadlinePassed) {
      // The error becomes the value of the try() call: it replaces the caller's top slot, which
      // the interpreter then reads as the call's result.
      caller->stackTop[-1] = error;
      vm->fiber = caller;
      return;
    }
    current = caller;
  }
  // No try caught it: the trace is of the fiber that failed, which vm->fiber still names, and the
  // VM stops running script code.
  WrenPrintStackTrace(vm, vm->fiber);
  vm->fiber = nullptr;
  vm->apiStack = nullptr;
}

// The message names the receiver's class and the full signature from the symbol table, for example
// "Foo does not implement 'bar(_)'."
static void MethodNotFound(WrenVM* vm, ObjClass* cls, int symbol) {
  const std::string& name = vm->methodNames.names[static_cast<size_t>(symbol)];
  vm->fiber->error = WrenStringFormat(vm, "@ does not implement '$'.", ObjVal(cls->name), name.c_str());
}

// ---------------------------------------------------------------- time budget

// Calls and backward jumps between two readings of the clock when no foreign method or collection reads it
// sooner. Even the coarse clock costs as much as a few instructions, so this keeps the check out of profiles
// while a budget of seconds is met within milliseconds.
constexpr int kDeadlineStride = 1024;

// How often a long call asks the host's interrupt check.
constexpr int64_t kInterruptPollNs = 10'000'000;

// The budget's clock: monotonic, and coarse where the system offers that (a reading then costs a few
// nanoseconds, with a resolution of a few milliseconds).
static int64_t ClockNanoseconds() {
#if defined(CLOCK_MONOTONIC_COARSE)
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // Seconds and nanoseconds are folded into one signed count of nanoseconds.
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#else
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

// Starts the time budget of an outermost call into the VM.
static void ArmDeadline(WrenVM* vm) {
  // Each outermost call starts with the stop flags cleared and a full countdown, so a budget spent
  // by an earlier call does not carry over.
  vm->isDeadlinePassed = false;
  vm->isInterrupted = false;
  vm->deadlineCountdown = kDeadlineStride;
  // Armed only when there is a budget or an interrupt check. Otherwise DeadlinePassed returns at
  // once and the clock is never read.
  vm->isDeadlineArmed = vm->timeBudgetSeconds > 0 || vm->interruptFn != nullptr;
  if (!vm->isDeadlineArmed) return;
  int64_t now = ClockNanoseconds();
  // Budgets past a few centuries count as none.
  vm->deadlineNs = vm->timeBudgetSeconds > 0 && vm->timeBudgetSeconds < 1e10
                       ? now + static_cast<int64_t>(vm->timeBudgetSeconds * 1e9)
                       : INT64_MAX;
  vm->nextInterruptPollNs = now + kInterruptPollNs;
  // The next moment the clock must be read for either reason: the deadline, or the first interrupt
  // poll when a check is set.
  vm->nextClockCheckNs = vm->interruptFn != nullptr ? std::min(vm->deadlineNs, vm->nextInterruptPollNs) : vm->deadlineNs;
}

// The slow half of the check, run when the countdown runs out and after foreign methods. Once passed, every
// later check fails at once, so code that a fiber ran after catching the error stops at its next call too.
static bool DeadlinePassed(WrenVM* vm) {
  // The countdown restarts on every slow check, so the clock is read at most once per
  // kDeadlineStride calls and backward jumps.
  vm->deadlineCountdown = kDeadlineStride;
  if (!vm->isDeadlineArmed) return false;
  if (!vm->isDeadlinePassed) {
    int64_t now = ClockNanoseconds();
    if (now < vm->deadlineNs) {
      // Before the deadline only a due interrupt poll does more work; the host's check is asked at
      // most once per kInterruptPollNs.
      if (vm->interruptFn == nullptr || now < vm->nextInterruptPollNs) return false;
      vm->nextInterruptPollNs = now + kInterruptPollNs;
      vm->nextClockCheckNs = std::min(vm->deadlineNs, vm->nextInterruptPollNs);
      // A false answer lets the script run on. A true one falls through and stops the run like a
      // passed deadline, but with the interrupt message.
      if (!vm->interruptFn(vm)) return false;
      vm->isInterrupted = true;
    }
  }
  // Latched: later checks skip the clock and fail at once.
  vm->isDeadlinePassed = true;
  // With the countdown at 1, the very next CHECK_DEADLINE reaches this function again and fails.
  vm->deadlineCountdown = 1;
  return true;
}

// The check after a foreign method: only the clock when nothing is due yet.
static inline bool ForeignCallRanLate(WrenVM* vm) {
  if (!vm->isDeadlineArmed) return false;
  // A foreign call reads the clock each time, but the slow check runs only when the deadline, an
  // interrupt poll, or an earlier stop is due.
  if (!vm->isDeadlinePassed && ClockNanoseconds() < vm->nextClockCheckNs) return false;
  return DeadlinePassed(vm);
}

// ---------------------------------------------------------------- calls

// Pushes a frame for [closure] whose arguments (receiver included) are the top [numArgs] values.
static bool GrowAndCallFunction(WrenVM* vm, ObjFiber* fiber, ObjClosure* closure, int numArgs);

// Fast path: when a frame and the callee's maxSlots stack values are already available, the frame
// is pushed in place. The callee's slot 0 is the receiver, the first of the numArgs values at the
// top.
static inline bool CallFunction(WrenVM* vm, ObjFiber* fiber, ObjClosure* closure, int numArgs) {
  if (fiber->numFrames < fiber->frameCapacity &&
      fiber->stackTop + closure->fn->maxSlots <= fiber->stack + fiber->stackCapacity) {
    CallFrame* frame = &fiber->frames[fiber->numFrames++];
    frame->stackStart = fiber->stackTop - numArgs;
    frame->closure = closure;
    frame->ip = closure->fn->code.data;
    return true;
  }
  return GrowAndCallFunction(vm, fiber, closure, numArgs);
}

static bool GrowAndCallFunction(WrenVM* vm, ObjFiber* fiber, ObjClosure* closure, int numArgs) {
  // Frames grow by doubling, capped by the room left under kMaxFrames. With capacity 8 and room
  // 100 the new capacity is 16; with capacity 64 and room 100 it is 100.
  if (fiber->numFrames >= fiber->frameCapacity) {
    // The cap counts the frames of the fibers waiting beneath this one too.
    int room = kMaxFrames - fiber->callerFrames;
    // At the cap the call fails with "Stack overflow." and pushes no frame; the caller treats the
    // false result as a runtime error.
    if (fiber->numFrames >= room) {
      vm->fiber->error = WrenNewString(vm, "Stack overflow.");
      return false;
    }
    int cap = fiber->frameCapacity * 2 < room ? fiber->frameCapacity * 2 : room;
    WrenGrowFrames(vm, fiber, cap);
  }
  // The stack must hold every value already in use plus the callee's maxSlots.
  size_t needed = static_cast<size_t>(fiber->stackTop - fiber->stack) + static_cast<size_t>(closure->fn->maxSlots);
  // WrenEnsureStack may move the stack, so the frame is built from fiber->stackTop read
  // afterwards, and callers reload their pointers from the fiber.
  if (!WrenEnsureStack(vm, fiber, needed)) {
    vm->fiber->error = WrenNewString(vm, "Stack overflow.");
    return false;
  }
  CallFrame* frame = &fiber->frames[fiber->numFrames++];
  frame->stackStart = fiber->stackTop - numArgs;
  frame->closure = closure;
  frame->ip = closure->fn->code.data;
  return true;
}

// Entry point for callers outside this file; it takes the same fast and growing paths.
bool WrenCallClosure(WrenVM* vm, ObjFiber* fiber, ObjClosure* closure, int numArgs) {
  return CallFunction(vm, fiber, closure, numArgs);
}

// Open upvalues form a list sorted by stack address, highest slot first, and closures that capture
// the same slot share one upvalue.
static ObjUpvalue* CaptureUpvalue(WrenVM* vm, ObjFiber* fiber, Value* local) {
  if (fiber->openUpvalues == nullptr) {
    fiber->openUpvalues = WrenNewUpvalue(vm, fiber, local);
    return fiber->openUpvalues;
  }
  ObjUpvalue* prev = nullptr;
  ObjUpvalue* u = fiber->openUpvalues;
  // Walks past the slots above the local; the walk stops at the insertion point or at an existing
  // upvalue for this slot.
  while (u != nullptr && u->value > local) {
    prev = u;
    u = u->next;
  }
  if (u != nullptr && u->value == local) return u;
  // Links the new upvalue between the higher slots and u, which keeps the list sorted.
  ObjUpvalue* created = WrenNewUpvalue(vm, fiber, local);
  created->next = u;
  if (prev == nullptr) fiber->openUpvalues = created;
  else prev->next = created;
  return created;
}

// Closes every open upvalue for a slot at or above last. The sort order means the walk stops at
// the first lower one.
static void CloseUpvalues(ObjFiber* fiber, Value* last) {
  while (fiber->openUpvalues != nullptr && fiber->openUpvalues->value >= last) {
    ObjUpvalue* u = fiber->openUpvalues;
    // The value moves into the upvalue and the pointer follows it, so closures keep seeing the
    // variable after its stack slot is gone.
    u->closed = *u->value;
    u->value = &u->closed;
    u->fiber = nullptr;
    fiber->openUpvalues = u->next;
  }
}

// The foreign method sees its receiver as slot 0 and its arguments after it; the saved apiStack is
// restored afterwards, so nested foreign calls keep their own slots.
static void CallForeign(WrenVM* vm, ObjFiber* fiber, WrenForeignMethodFn foreign, int numArgs) {
  Value* savedApi = vm->apiStack;
  // apiStack points at the receiver, the first of the numArgs values at the top.
  vm->apiStack = fiber->stackTop - numArgs;
  foreign(vm);
  // apiStack is read again because the method may have moved the stack. Only slot 0 is kept, as
  // the call's result.
  fiber->stackTop = vm->apiStack + 1;
  vm->apiStack = savedApi;
}

// Runs a foreign class's allocator with the frame's slots as API slots. Slot 0 holds the class on
// entry and must hold the new foreign object on return.
static void CreateForeign(WrenVM* vm, ObjFiber* fiber, Value* stack) {
  ObjClass* cls = AsClass(stack[0]);
  // A class whose binder returned no allocator cannot be constructed, and this is reported when
  // construction is tried.
  if (cls->allocate == nullptr) {
    vm->fiber->error = WrenStringFormat(vm, "Foreign class '@' has no allocator.", ObjVal(cls->name));
    return;
  }
  Value* savedApi = vm->apiStack;
  // The top is kept as an offset from the frame, since the allocator may move the stack.
  ptrdiff_t top = fiber->stackTop - stack;
  vm->apiStack = stack;
  cls->allocate(vm);
  // The allocator may have grown the stack (and moved it); the slots it added are not the frame's.
  stack = vm->apiStack;
  // Only the frame's own slots are kept, whatever slots the allocator added.
  fiber->stackTop = stack + top;
  vm->apiStack = savedApi;
  // An allocator that neither set an error nor left a foreign object in slot 0 is reported as an
  // error.
  if (!WrenHasError(fiber) && !IsForeign(stack[0])) {
    vm->fiber->error = WrenStringFormat(vm, "Allocator of foreign class '@' did not create an object.",
                                        ObjVal(cls->name));
  }
}

// The VM's own modules bind through the built-in table, all others through the host's binder. When
// neither applies, both hooks stay null.
static void BindForeignClass(WrenVM* vm, ObjClass* cls, ObjModule* module) {
  WrenForeignClassMethods methods{nullptr, nullptr};
  const char* moduleName = module->name ? module->name->value : nullptr;
  if (module->isBuiltin) {
    methods = WrenBuiltinForeignClass(vm, moduleName, cls->name->value);
  } else if (vm->config.bindForeignClassFn != nullptr) {
    methods = vm->config.bindForeignClassFn(vm, moduleName, cls->name->value);
  }
  cls->allocate = methods.allocate;
  cls->finalize = methods.finalize;
}

// Returns the error message for an inheritance that is not allowed, or null when it is allowed. A
// numFields of -1 marks a foreign class.
static Value ValidateSuperclass(WrenVM* vm, Value name, Value superclassValue, int numFields) {
  if (!IsClass(superclassValue)) {
    return WrenStringFormat(vm, "Class '@' cannot inherit from a non-class object.", name);
  }
  ObjClass* superclass = AsClass(superclassValue);
  // These core classes are handled by the interpreter and primitives, so script classes may not
  // extend them.
  if (superclass == vm->classClass || superclass == vm->fiberClass || superclass == vm->fnClass ||
      superclass == vm->listClass || superclass == vm->mapClass || superclass == vm->rangeClass ||
      superclass == vm->stringClass || superclass == vm->boolClass || superclass == vm->nullClass ||
      superclass == vm->numClass) {
    return WrenStringFormat(vm, "Class '@' cannot inherit from built-in class '@'.", name, ObjVal(superclass->name));
  }
  if (superclass->numFields == -1) {
    return WrenStringFormat(vm, "Class '@' cannot inherit from foreign class '@'.", name, ObjVal(superclass->name));
  }
  // A foreign class has no field storage, so its superclass must have no fields either.
  if (numFields == -1 && superclass->numFields > 0) {
    return WrenStringFormat(vm, "Foreign class '@' may not inherit from a class with fields.", name);
  }
  // Fields are addressed by a one-byte operand, which caps the total at 255. A superclass with 200
  // fields plus 60 new ones gives 260 and is refused.
  if (superclass->numFields + numFields > 255) {
    return WrenStringFormat(vm, "Class '@' may not have more than 255 fields, including inherited ones.", name);
  }
  return kNullVal;
}

// Expects the class name at the second slot from the top and the superclass at the top. On success
// the two become one slot holding the new class.
static void CreateClass(WrenVM* vm, int numFields, ObjModule* module) {
  ObjFiber* fiber = vm->fiber;
  Value name = fiber->stackTop[-2];
  Value superclass = fiber->stackTop[-1];
  // The superclass slot is dropped first, so the error path also leaves one slot.
  fiber->stackTop--;
  fiber->error = ValidateSuperclass(vm, name, superclass, numFields);
  if (WrenHasError(fiber)) return;
  ObjClass* cls = WrenNewClass(vm, AsClass(superclass), numFields, AsString(name));
  fiber->stackTop[-1] = ObjVal(cls);
  // Foreign classes get their allocator and finalizer bound at creation, before any method is
  // bound or any instance made.
  if (numFields == -1) BindForeignClass(vm, cls, module);
}

// methodValue is either a String naming a foreign method or the closure of a method body.
static void BindMethod(WrenVM* vm, bool isStatic, int symbol, ObjModule* module, ObjClass* cls, Value methodValue) {
  const char* className = cls->name->value;
  // Static methods live on the metaclass. The class name was taken beforehand, so a foreign lookup
  // still uses the class's own name.
  if (isStatic) cls = cls->obj.classObj;
  Method method;
  if (IsString(methodValue)) {
    const char* name = AsCString(methodValue);
    WrenForeignMethodFn foreign = nullptr;
    const char* moduleName = module->name ? module->name->value : nullptr;
    if (module->isBuiltin) {
      foreign = WrenBuiltinForeignMethod(vm, moduleName, className, isStatic, name);
    } else if (vm->config.bindForeignMethodFn != nullptr) {
      foreign = vm->config.bindForeignMethodFn(vm, moduleName, className, isStatic, name);
    }
    // A foreign method that no binder provides is a runtime error when the class is defined, not
    // when the method is called.
    if (foreign == nullptr) {
      vm->fiber->error = WrenStringFormat(vm, "Could not find foreign method '@' for class $ in module '$'.",
                                          methodValue, className, moduleName ? moduleName : "core");
      return;
    }
    method.type = MethodType::Foreign;
    method.as.foreign = foreign;
  } else {
    method.as.closure = AsClosure(methodValue);
    method.type = MethodType::Block;
    // A block method's code is bound to the class it is defined in before the method is installed.
    WrenBindMethodCode(cls, method.as.closure->fn);
  }
  WrenBindMethod(vm, cls, symbol, method);
}

// ---------------------------------------------------------------- the interpreter

#if defined(__GNUC__)
#define WREN_ALWAYS_INLINE inline __attribute__((always_inline))
// Branch hint only; on other compilers the plain condition is used.
#define WREN_LIKELY(x) __builtin_expect(!!(x), 1)
// Keeps a value in a general register, so the stores of it do not come from the vector unit; a later load
// of a value stored from a vector register waits longer on some CPUs.
#define WREN_IN_REGISTER(v) __asm__("" : "+r"(v))
#else
#define WREN_IN_REGISTER(v) ((void)0)
#define WREN_ALWAYS_INLINE inline
#define WREN_LIKELY(x) (x)
#endif

// A number read and written without passing through a general register.
static WREN_ALWAYS_INLINE double LoadDouble(const Value* slot) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_load_sd(reinterpret_cast<const double*>(slot)));
#else
  double d;
  std::memcpy(&d, slot, sizeof d);
  return d;
#endif
}

static WREN_ALWAYS_INLINE void StoreDouble(Value* slot, double d) {
#if defined(__SSE2__)
  _mm_store_sd(reinterpret_cast<double*>(slot), _mm_set_sd(d));
#else
  std::memcpy(slot, &d, sizeof d);
#endif
}

// A number result the interpreter stores on the stack or in a local.
static WREN_ALWAYS_INLINE Value NumResult(double d) {
  // Every arithmetic result the interpreter keeps goes through here, so WREN_IN_REGISTER applies
  // to each of them.
  Value v = NumVal(d);
  WREN_IN_REGISTER(v);
  return v;
}

// == for two numbers or two strings, the cases the interpreter settles without a call. False: call ==(_).
static WREN_ALWAYS_INLINE bool FastEquals(Value x, Value y, bool* equal) {
  // Two numbers compare by IEEE equality, so NaN == NaN is false and 0 == -0 is true.
  if (IsNum(x) && IsNum(y)) {
    *equal = AsNum(x) == AsNum(y);
    return true;
  }
  // Equal strings are the same object or have the same length, hash and bytes. A hash mismatch
  // rejects most unequal strings before memcmp.
  if (IsString(x) && IsString(y)) {
    ObjString* a = AsString(x);
    ObjString* b = AsString(y);
    *equal = a == b || (a->length == b->length && a->hash == b->hash &&
                        std::memcmp(a->value, b->value, a->length) == 0);
    return true;
  }
  return false;
}

// receiver[index] for a list with a whole-number index in range, or a map with a value-type key. False
// sends the caller to the method call, which also reports the errors.
static WREN_ALWAYS_INLINE bool SubscriptFast(Value receiver, Value index, Value* result) {
  // Anything but a list or a map is left to the method call.
  if (!IsObj(receiver)) return false;
  Obj* obj = AsObj(receiver);
  if (obj->type == ObjType::List) {
    if (!IsNum(index)) return false;
    ObjList* list = reinterpret_cast<ObjList*>(obj);
    double i = AsNum(index);
    // Negative indexes count from the end: -1 on a three-element list becomes 2.
    if (i < 0) i += list->elements.count;
    // Out of range or fractional, for example 1.5, goes to the method call, which reports the
    // error.
    if (!(i >= 0 && i < list->elements.count) || std::trunc(i) != i) return false;
    *result = list->elements.data[static_cast<int>(i)];
    return true;
  }
  if (obj->type == ObjType::Map) {
    auto* map = reinterpret_cast<ObjMap*>(obj);
    Value value;
    // Number keys try the Map's dense storage first and fall back to the hashed lookup.
    if (IsNum(index)) {
      if (!WrenMapGetDense(map, AsNum(index), &value)) value = WrenMapGet(map, index);
    } else if (WrenIsValueType(index)) {
      value = WrenMapGet(map, index);
    } else {
      return false;
    }
    *result = value == kUndefinedVal ? kNullVal : value;
    return true;
  }
  return false;
}

// The interpreter: runs `fiber` and whatever it hands control to until the run ends. It stays one function
// because the dispatch keeps the frame state in locals and jumps between instruction handlers; splitting it
// would put every handler behind a call.
static WrenInterpretResult RunFibers(WrenVM* vm, ObjFiber* fiber) {

  // Frame state is cached in these locals between instructions. LOAD_FRAME fills them from the
  // fiber's top frame, and STORE_FRAME writes ip and the stack top back.
  CallFrame* frame;
  Value* stackStart;
  uint8_t* ip;
  ObjFn* fn;
  // Module variables only grow while compiling, which happens inside calls that reload the frame.
  Value* constants;
  Value* moduleVars;
  Value* sp;

// The stack top lives in a register; SYNC writes it back before anything that can allocate (a collection
// scans the stack up to fiber->stackTop) or that reads it, and LOAD_FRAME reloads it.
#define PUSH(value) (*sp++ = (value))
// Stack macros work on sp alone; the fiber does not see the change until SYNC.
#define POP() (*(--sp))
#define DROP() (sp--)
#define PEEK() (*(sp - 1))
#define PEEK2() (*(sp - 2))
// SYNC is needed before any allocation; otherwise a collection would miss, or scan stale, values
// above the fiber's recorded top.
#define SYNC() (fiber->stackTop = sp)
#define READ_BYTE() (*ip++)
// Operands are two bytes, big-endian: the bytes 0x01 0x02 read as 258.
#define READ_SHORT() (ip += 2, static_cast<uint16_t>((ip[-2] << 8) | ip[-1]))
#define STORE_FRAME() (frame->ip = ip, SYNC())
// Run after any step that may change the fiber, the frame or the stack's address: calls, returns,
// fiber switches, and foreign code.
#define LOAD_FRAME()                                  \
  do {                                                \
    frame = &fiber->frames[fiber->numFrames - 1];     \
    stackStart = frame->stackStart;                   \
    ip = frame->ip;                                   \
    fn = frame->closure->fn;                          \
    constants = fn->constants.data;                   \
    moduleVars = fn->module ? fn->module->variables.data : nullptr; \
    sp = fiber->stackTop;                             \
  } while (false)
// Hands the fiber's error to HandleRuntimeError. The run either ends, when no try() catches the
// error, or goes on in the fiber that caught it.
#define RUNTIME_ERROR()                                     \
  do {                                                      \
    frame->ip = ip;                                         \
    HandleRuntimeError(vm);                                 \
    if (vm->fiber == nullptr) return WREN_RESULT_RUNTIME_ERROR; \
    fiber = vm->fiber;                                      \
    LOAD_FRAME();                                           \
    DISPATCH();                                             \
  } while (false)
// Every unbounded run passes a call or a backward jump, so the time budget is checked at those two.
#define CHECK_DEADLINE()                                                  \
  do {                                                                    \
    if (--vm->deadlineCountdown <= 0 && DeadlinePassed(vm)) BUDGET_ERROR(); \
  } while (false)
// Raises the budget or interrupt message as an ordinary runtime error. A fiber that catches it is
// stopped again at its next check, because the stop is latched.
#define BUDGET_ERROR()                                                                          \
  do {                                                                                          \
    STORE_FRAME();                                                                              \
    fiber->error =                                                                              \
        WrenNewString(vm, (vm->isInterrupted ? vm->interruptMessage : vm->timeBudgetMessage).c_str()); \
    RUNTIME_ERROR();                                                                            \
  } while (false)

#if defined(__GNUC__)
  // Computed goto: one label per opcode, in the order WREN_OPCODES lists them, so an opcode byte
  // indexes its handler.
  static void* dispatchTable[] = {
#define WREN_OP_LABEL(name, bytes, effect) &&code_##name,
      WREN_OPCODES(WREN_OP_LABEL)
#undef WREN_OP_LABEL
  };
#define INTERPRET_LOOP DISPATCH();
#define CASE_CODE(name) code_##name
// Each handler jumps straight to the next instruction's handler.
#define DISPATCH() goto* dispatchTable[READ_BYTE()]
#else
// Without computed goto, dispatch is a switch in a loop.
#define INTERPRET_LOOP \
  loop:                \
  switch (static_cast<Code>(READ_BYTE()))
#define CASE_CODE(name) case CODE_##name
#define DISPATCH() goto loop
#endif

  // The run starts from the fiber's top frame.
  LOAD_FRAME();
  INTERPRET_LOOP {
    // One handler per slot, so each loads from a fixed offset.
#define LOAD_LOCAL_N(n)              \
    CASE_CODE(LOAD_LOCAL_##n):       \
      PUSH(stackStart[n]);           \
      DISPATCH();
    LOAD_LOCAL_N(0)
    LOAD_LOCAL_N(1)
    LOAD_LOCAL_N(2)
    LOAD_LOCAL_N(3)
    LOAD_LOCAL_N(4)
    LOAD_LOCAL_N(5)
    LOAD_LOCAL_N(6)
    LOAD_LOCAL_N(7)
    LOAD_LOCAL_N(8)
#undef LOAD_LOCAL_N

    CASE_CODE(LOAD_LOCAL):
      PUSH(stackStart[READ_BYTE()]);
      DISPATCH();

    CASE_CODE(LOAD_LOCALS):
      sp[0] = stackStart[ip[0]];
      sp[1] = stackStart[ip[1]];
      sp += 2;
      ip += 2;
      DISPATCH();

    CASE_CODE(LOAD_FIELD_THIS): {
      // Field operand is one byte: the index into the receiver's fields.
      uint8_t field = READ_BYTE();
      PUSH(AsInstance(stackStart[0])->fields[field]);
      DISPATCH();
    }

    CASE_CODE(POP):
      DROP();
      DISPATCH();

    CASE_CODE(NULL):
      PUSH(kNullVal);
      DISPATCH();

    CASE_CODE(FALSE):
      PUSH(kFalseVal);
      DISPATCH();

    CASE_CODE(TRUE):
      PUSH(kTrueVal);
      DISPATCH();

    CASE_CODE(STORE_LOCAL):
      stackStart[READ_BYTE()] = PEEK();
      DISPATCH();

    CASE_CODE(STORE_LOCAL_POP):
      stackStart[READ_BYTE()] = POP();
      DISPATCH();

    CASE_CODE(STORE_MODULE_VAR_POP):
      moduleVars[READ_SHORT()] = POP();
      DISPATCH();

    CASE_CODE(STORE_FIELD_THIS_POP): {
      uint8_t field = READ_BYTE();
      AsInstance(stackStart[0])->fields[field] = POP();
      DISPATCH();
    }

    CASE_CODE(CONSTANT):
      PUSH(constants[READ_SHORT()]);
      DISPATCH();

    {
      int numArgs;
      int symbol;
      Value* args;
      ObjClass* classObj;
      Method* method;

#define NUM_BINARY_OP(name, expr)                     \
    CASE_CODE(name): {                                \
      if (IsNum(sp[-2]) && IsNum(sp[-1])) {           \
        double x = AsNum(sp[-2]);                     \
        double y = AsNum(sp[-1]);                     \
        sp[-2] = (expr);                              \
        sp--;                                         \
        ip += 2;                                      \
        DISPATCH();                                   \
      }                                               \
      goto call1;                                     \
    }
    NUM_BINARY_OP(ADD, NumResult(x + y))
    NUM_BINARY_OP(SUB, NumResult(x - y))
    NUM_BINARY_OP(MUL, NumResult(x * y))
    NUM_BINARY_OP(DIV, NumResult(x / y))
    NUM_BINARY_OP(MOD, NumResult(WrenNumMod(x, y)))
    NUM_BINARY_OP(LT, BoolVal(x < y))
    NUM_BINARY_OP(GT, BoolVal(x > y))
    NUM_BINARY_OP(LTE, BoolVal(x <= y))
    NUM_BINARY_OP(GTE, BoolVal(x >= y))
#define EQUALITY_OP(name, isEqual)                                                   \
    CASE_CODE(name): {                                                              \
      bool equal = false;                                                           \
      if (FastEquals(sp[-2], sp[-1], &equal)) {                                     \
        ip += 2;                                                                    \
        if (*ip == CODE_JUMP_IF) {                                                  \
          /* A comparison that only feeds a branch takes the branch directly. */    \
          sp -= 2;                                                                  \
          uint16_t offset = static_cast<uint16_t>((ip[1] << 8) | ip[2]);            \
          ip += 3;                                                                  \
          if (equal != (isEqual)) ip += offset;                                     \
          DISPATCH();                                                               \
        }                                                                           \
        sp[-2] = BoolVal(equal == (isEqual));                                       \
        sp--;                                                                       \
        DISPATCH();                                                                 \
      }                                                                             \
      goto call1;                                                                   \
    }
    EQUALITY_OP(EQ, true)
    EQUALITY_OP(NEQ, false)
#undef EQUALITY_OP
#undef NUM_BINARY_OP

    // Operators followed by STORE_LOCAL_POP: a number result goes straight into the local.
#define NUM_STORE_OP(name, expr)                              \
    CASE_CODE(name): {                                        \
      if (IsNum(sp[-2]) && IsNum(sp[-1])) {                   \
        double x = AsNum(sp[-2]);                             \
        double y = AsNum(sp[-1]);                             \
        stackStart[ip[3]] = NumResult(expr);                  \
        sp -= 2;                                              \
        ip += 4;                                              \
        DISPATCH();                                           \
      }                                                       \
      goto call1;                                             \
    }
    NUM_STORE_OP(ADD_STORE, x + y)
    NUM_STORE_OP(SUB_STORE, x - y)
    NUM_STORE_OP(MUL_STORE, x * y)
#undef NUM_STORE_OP
#define NUM_CONSTANT_STORE_OP(name, operatorSymbol, expr)     \
    CASE_CODE(name): {                                        \
      Value k = constants[(ip[0] << 8) | ip[1]];              \
      if (IsNum(sp[-1])) {                                    \
        double x = AsNum(sp[-1]);                             \
        double y = AsNum(k);                                  \
        stackStart[ip[3]] = NumResult(expr);                  \
        sp--;                                                 \
        ip += 4;                                              \
        DISPATCH();                                           \
      }                                                       \
      ip += 2;                                                \
      PUSH(k);                                                \
      symbol = (operatorSymbol);                              \
      goto call1Symbol;                                       \
    }
    NUM_CONSTANT_STORE_OP(ADD_K_STORE, 0, x + y)
    NUM_CONSTANT_STORE_OP(SUB_K_STORE, 1, x - y)
    NUM_CONSTANT_STORE_OP(MUL_K_STORE, 2, x * y)
#undef NUM_CONSTANT_STORE_OP

    // The operators with a constant right operand: the constant is pushed only when a method is called.
#define NUM_CONSTANT_OP(name, operatorSymbol, expr)          \
    CASE_CODE(name): {                                      \
      Value k = constants[(ip[0] << 8) | ip[1]];            \
      ip += 2;                                              \
      if (IsNum(sp[-1])) {                                  \
        double x = AsNum(sp[-1]);                           \
        double y = AsNum(k);                                \
        sp[-1] = (expr);                                    \
        DISPATCH();                                         \
      }                                                     \
      PUSH(k);                                              \
      symbol = (operatorSymbol);                            \
      goto call1Symbol;                                     \
    }
    NUM_CONSTANT_OP(ADD_K, 0, NumResult(x + y))
    NUM_CONSTANT_OP(SUB_K, 1, NumResult(x - y))
    NUM_CONSTANT_OP(MUL_K, 2, NumResult(x * y))
    NUM_CONSTANT_OP(DIV_K, 3, NumResult(x / y))
    NUM_CONSTANT_OP(LT_K, 4, BoolVal(x < y))
    NUM_CONSTANT_OP(GT_K, 5, BoolVal(x > y))
    NUM_CONSTANT_OP(LTE_K, 6, BoolVal(x <= y))
    NUM_CONSTANT_OP(GTE_K, 7, BoolVal(x >= y))
    NUM_CONSTANT_OP(MOD_K, 10, NumResult(WrenNumMod(x, y)))
#undef NUM_CONSTANT_OP
#define EQUALITY_CONSTANT_OP(name, operatorSymbol, isEqual)                          \
    CASE_CODE(name): {                                                              \
      Value y = constants[(ip[0] << 8) | ip[1]];                                    \
      ip += 2;                                                                      \
      bool equal = false;                                                           \
      if (FastEquals(sp[-1], y, &equal)) {                                          \
        if (*ip == CODE_JUMP_IF) {                                                  \
          sp--;                                                                     \
          uint16_t offset = static_cast<uint16_t>((ip[1] << 8) | ip[2]);            \
          ip += 3;                                                                  \
          if (equal != (isEqual)) ip += offset;                                     \
          DISPATCH();                                                               \
        }                                                                           \
        sp[-1] = BoolVal(equal == (isEqual));                                       \
        DISPATCH();                                                                 \
      }                                                                             \
      PUSH(y);                                                                      \
      symbol = (operatorSymbol);                                                    \
      goto call1Symbol;                                                             \
    }
    EQUALITY_CONSTANT_OP(EQ_K, 8, true)
    EQUALITY_CONSTANT_OP(NEQ_K, 9, false)
#undef EQUALITY_CONSTANT_OP

    CASE_CODE(SUBSCRIPT): {
      // ADD, SUBSCRIPT and the other operators carry the method symbol as a two-byte operand. The
      // fast path skips it, and call1 reads it to make the real call.
      if (SubscriptFast(sp[-2], sp[-1], &sp[-2])) {
        sp--;
        ip += 2;
        DISPATCH();
      }
      goto call1;
    }

    CASE_CODE(SUBSCRIPT_LOCALS): {
      // Receiver and index both come from locals, and the operands hold no symbol, so the slow
      // path pushes both and calls [_] by its fixed symbol.
      Value receiver = stackStart[ip[0]];
      Value index = stackStart[ip[1]];
      ip += 2;
      if (SubscriptFast(receiver, index, sp)) {
        sp++;
        DISPATCH();
      }
      sp[0] = receiver;
      sp[1] = index;
      sp += 2;
      // 13 is the index of "[_]" in the symbol table that wrenNewVM fills first.
      symbol = 13;  // [_]
      goto call1Symbol;
    }

    CASE_CODE(LOAD_LOCAL_SUBSCRIPT): {
      // Three local operands: ip[0] is pushed as is, then ip[1][ip[2]] is pushed above it.
      Value receiver = stackStart[ip[1]];
      Value index = stackStart[ip[2]];
      sp[0] = stackStart[ip[0]];
      ip += 3;
      // The result lands above the pushed local, and both count as pushed.
      if (SubscriptFast(receiver, index, &sp[1])) {
        sp += 2;
        DISPATCH();
      }
      sp[1] = receiver;
      sp[2] = index;
      sp += 3;
      symbol = 13;  // [_]
      goto call1Symbol;
    }

    call1:
    CASE_CODE(CALL_1):
      symbol = READ_SHORT();
    call1Symbol: {
      // a[0] is the receiver and a[1] the single argument. symbol has been set by CALL_1 or by an
      // operator handler.
      Value* a = sp - 2;
      // Symbols 0 through 10 are the operators +, -, *, /, <, >, <=, >=, ==, != and %, in the
      // order wrenNewVM registers them. With two numbers, each is computed here without a call.
      if (symbol < 11 && IsNum(a[0]) && IsNum(a[1])) {
        double x = AsNum(a[0]);
        double y = AsNum(a[1]);
        Value r;
        switch (symbol) {
          case 0: r = NumResult(x + y); break;
          case 1: r = NumResult(x - y); break;
          case 2: r = NumResult(x * y); break;
          case 3: r = NumResult(x / y); break;
          case 4: r = BoolVal(x < y); break;
          case 5: r = BoolVal(x > y); break;
          case 6: r = BoolVal(x <= y); break;
          case 7: r = BoolVal(x >= y); break;
          case 8: r = BoolVal(x == y); break;
          case 9: r = BoolVal(x != y); break;
          default: r = NumResult(WrenNumMod(x, y)); break;
        }
        a[0] = r;
        sp--;
        DISPATCH();
      }
      // Symbols 11 to 15 are iterate(_), iteratorValue(_), [_], [_]=(_) and remove(_). Any case
      // that breaks out makes the normal call.
      if (IsObj(a[0]) && symbol < 16) {
        // Inline forms of core methods that cannot be overridden: the receiver's class is built in.
        Obj* receiver = AsObj(a[0]);
        switch (symbol) {
          // == and != on two strings are settled here; other pairs call the method.
          case 8:
          case 9: {
            bool equal = false;
            if (FastEquals(a[0], a[1], &equal)) {
              a[0] = BoolVal(symbol == 8 ? equal : !equal);
              sp--;
              DISPATCH();
            }
            break;
          }
          // % is computed inline only for two numbers.
          case 10:
            break;
          case 11:
            // Range iterate: an empty exclusive range ends at once, null starts at from, and a
            // number steps through WrenRangeIterate. Any other iterator makes the method call.
            if (receiver->type == ObjType::Range) {
              ObjRange* range = reinterpret_cast<ObjRange*>(receiver);
              Value result;
              if (range->from == range->to && !range->isInclusive) {
                result = kFalseVal;
              } else if (a[1] == kNullVal) {
                result = NumResult(range->from);
              } else if (IsNum(a[1])) {
                result = WrenRangeIterate(range, AsNum(a[1]));
              } else {
                break;
              }
              a[0] = result;
              sp--;
              DISPATCH();
            }
            if (receiver->type == ObjType::List) {
              ObjList* list = reinterpret_cast<ObjList*>(receiver);
              if (a[1] == kNullVal) {
                // A list iterates by index: null starts at 0, or ends at once with false when the
                // list is empty.
                a[0] = list->elements.count == 0 ? kFalseVal : NumResult(0);
              } else if (IsNum(a[1]) && std::trunc(AsNum(a[1])) == AsNum(a[1])) {
                a[0] = WrenListIterate(list, AsNum(a[1]));
              } else {
                break;
              }
              sp--;
              DISPATCH();
            }
            break;
          case 12:
            // A range's iteratorValue is the iterator itself.
            if (receiver->type == ObjType::Range) {
              a[0] = a[1];
              sp--;
              DISPATCH();
            }
            // A list's iteratorValue(_) is its subscript; a map's is not.
            if (receiver->type != ObjType::List) break;
            [[fallthrough]];
          // Reached for [_] and, by fallthrough, for a list's iteratorValue(_).
          case 13:
            if (SubscriptFast(a[0], a[1], &a[0])) {
              sp--;
              DISPATCH();
            }
            break;
          case 15:
            // Map.remove(_) with a number key (removal never allocates).
            if (receiver->type == ObjType::Map && IsNum(a[1])) {
              auto* map = reinterpret_cast<ObjMap*>(receiver);
              // Dense storage is tried first; the hashed removal is used when the key is not
              // there. The result, the removed value, takes the receiver's slot.
              if (!WrenMapRemoveDense(map, AsNum(a[1]), &a[0])) a[0] = WrenMapRemoveKey(vm, map, a[1]);
              sp--;
              DISPATCH();
            }
            break;
          default: break;
        }
      }
      // Two values: the receiver and one argument.
      numArgs = 2;
      args = a;
      // The class to search is the receiver's; a super call searches a fixed class instead.
      classObj = WrenGetClassInline(vm, args[0]);
      goto completeCall;
    }

    CASE_CODE(CALL_2): {
      symbol = READ_SHORT();
      Value* a = sp - 3;
      // 14 is "[_]=(_)": a[0] is the receiver, a[1] the index and a[2] the value, which is also
      // the call's result.
      if (symbol == 14 && IsObj(a[0])) {
        Obj* receiver = AsObj(a[0]);
        if (receiver->type == ObjType::List && IsNum(a[1])) {
          ObjList* list = reinterpret_cast<ObjList*>(receiver);
          double index = AsNum(a[1]);
          // Negative list indexes count from the end. An index out of range or fractional goes to
          // the method call, which reports it.
          if (index < 0) index += list->elements.count;
          if (index >= 0 && index < list->elements.count && std::trunc(index) == index) {
            list->elements.data[static_cast<int>(index)] = a[2];
            a[0] = a[2];
            sp -= 2;
            DISPATCH();
          }
        } else if (receiver->type == ObjType::Map && WrenIsValueType(a[1])) {
          auto* map = reinterpret_cast<ObjMap*>(receiver);
          // A dense store of a number key needs no allocation. The hashed store may allocate, so
          // the stack top is synced before it.
          if (!IsNum(a[1]) || !WrenMapSetDense(map, AsNum(a[1]), a[1], a[2])) {
            SYNC();
            WrenMapSet(vm, map, a[1], a[2]);
          }
          a[0] = a[2];
          sp -= 2;
          DISPATCH();
        }
      }
      // Three values: the receiver and two arguments.
      numArgs = 3;
      args = a;
      classObj = WrenGetClassInline(vm, args[0]);
      goto completeCall;
    }

    CASE_CODE(CALL_0):
    CASE_CODE(CALL_3):
    CASE_CODE(CALL_4):
    CASE_CODE(CALL_5):
    CASE_CODE(CALL_6):
    CASE_CODE(CALL_7):
    CASE_CODE(CALL_8):
    CASE_CODE(CALL_9):
    CASE_CODE(CALL_10):
    CASE_CODE(CALL_11):
    CASE_CODE(CALL_12):
    CASE_CODE(CALL_13):
    CASE_CODE(CALL_14):
    CASE_CODE(CALL_15):
    CASE_CODE(CALL_16):
      numArgs = ip[-1] - CODE_CALL_0 + 1;  // the opcode just read
      symbol = READ_SHORT();
      args = sp - numArgs;
      classObj = WrenGetClassInline(vm, args[0]);
      goto completeCall;

    CASE_CODE(SUPER_0):
    CASE_CODE(SUPER_1):
    CASE_CODE(SUPER_2):
    CASE_CODE(SUPER_3):
    CASE_CODE(SUPER_4):
    CASE_CODE(SUPER_5):
    CASE_CODE(SUPER_6):
    CASE_CODE(SUPER_7):
    CASE_CODE(SUPER_8):
    CASE_CODE(SUPER_9):
    CASE_CODE(SUPER_10):
    CASE_CODE(SUPER_11):
    CASE_CODE(SUPER_12):
    CASE_CODE(SUPER_13):
    CASE_CODE(SUPER_14):
    CASE_CODE(SUPER_15):
    CASE_CODE(SUPER_16):
      numArgs = ip[-1] - CODE_SUPER_0 + 1;  // the opcode just read
      symbol = READ_SHORT();
      args = sp - numArgs;
      classObj = AsClass(fn->constants.data[READ_SHORT()]);
      goto completeCall;

    completeCall:
      CHECK_DEADLINE();
      if (symbol >= classObj->methods.count ||
          (method = &classObj->methods.data[symbol])->type == MethodType::None) {
        // A symbol beyond the class's method table, or an empty entry, is a missing method.
        SYNC();
        MethodNotFound(vm, classObj, symbol);
        RUNTIME_ERROR();
      }
      switch (method->type) {
        case MethodType::Primitive:
          STORE_FRAME();
          // A primitive that returns true has left its result in args[0], and the arguments above
          // it are dropped.
          if (method->as.primitive(vm, args)) {
            sp = args + 1;
          } else {
            // An error, fiber switch, or call frame change occurred. The primitive already left the stack
            // top where it belongs.
            frame->ip = ip;
            // The primitive may have switched fibers; a null fiber means the run was handed back
            // to the host.
            fiber = vm->fiber;
            // Ends the run with success, since no fiber is left to run.
            if (fiber == nullptr) return WREN_RESULT_SUCCESS;
            if (WrenHasError(fiber)) RUNTIME_ERROR();
            LOAD_FRAME();
          }
          break;

        // Calling a function value: args[0] is the function itself and is also the callee's slot
        // 0.
        case MethodType::FunctionCall: {
          ObjClosure* closure = AsClosure(args[0]);
          int arity = closure->fn->arity;
          // numArgs counts the receiver, so numArgs - 1 is the argument count. Too few is an
          // error.
          if (numArgs - 1 < arity) {
            SYNC();
            vm->fiber->error = WrenNewString(vm, "Function expects more arguments.");
            RUNTIME_ERROR();
          }
          // Extra arguments are discarded.
          sp = args + 1 + arity;
          STORE_FRAME();
          // Fewer arguments may remain than numArgs: an arity-1 function called with two arguments
          // has sp set to args + 2, so its frame sees the function and the first argument.
          if (!CallFunction(vm, fiber, closure, arity + 1)) RUNTIME_ERROR();
          LOAD_FRAME();
          break;
        }

        case MethodType::Foreign:
          STORE_FRAME();
          // Both the synced stack top and the saved ip are needed here: the foreign code may
          // allocate, read the caller's location, or run nested calls.
          CallForeign(vm, fiber, method->as.foreign, numArgs);
          // The foreign method may have grown (and moved) the stack.
          sp = fiber->stackTop;
          if (WrenHasError(fiber)) RUNTIME_ERROR();
          // One foreign method may take long (a ray cast against a big mesh), and script code it ran through
          // nested calls may have used the budget up: the clock is read after every one.
          if (ForeignCallRanLate(vm)) BUDGET_ERROR();
          LOAD_FRAME();
          break;

        case MethodType::Block:
          STORE_FRAME();
          // The arguments stay where they are and become the callee's first slots.
          if (!CallFunction(vm, fiber, method->as.closure, numArgs)) RUNTIME_ERROR();
          LOAD_FRAME();
          break;

        // Not reached: missing methods were handled above.
        case MethodType::None: break;
      }
      DISPATCH();
    }

    CASE_CODE(LOAD_UPVALUE): {
      // An upvalue points at a stack slot while open and at its own storage once closed; the same
      // read works for both.
      ObjUpvalue** upvalues = frame->closure->upvalues;
      PUSH(*upvalues[READ_BYTE()]->value);
      DISPATCH();
    }

    CASE_CODE(STORE_UPVALUE): {
      ObjUpvalue** upvalues = frame->closure->upvalues;
      *upvalues[READ_BYTE()]->value = PEEK();
      DISPATCH();
    }

    CASE_CODE(LOAD_MODULE_VAR):
      PUSH(moduleVars[READ_SHORT()]);
      DISPATCH();

    CASE_CODE(STORE_MODULE_VAR):
      moduleVars[READ_SHORT()] = PEEK();
      DISPATCH();

    CASE_CODE(STORE_FIELD_THIS): {
      uint8_t field = READ_BYTE();
      AsInstance(stackStart[0])->fields[field] = PEEK();
      DISPATCH();
    }

    CASE_CODE(LOAD_FIELD): {
      // Reads a field of an instance on the stack rather than of this.
      uint8_t field = READ_BYTE();
      Value receiver = POP();
      PUSH(AsInstance(receiver)->fields[field]);
      DISPATCH();
    }

    CASE_CODE(STORE_FIELD): {
      // The instance is popped and the assigned value stays on top as the expression's result.
      uint8_t field = READ_BYTE();
      Value receiver = POP();
      AsInstance(receiver)->fields[field] = PEEK();
      DISPATCH();
    }

    CASE_CODE(JUMP): {
      // Forward jumps only; the offset counts from the byte after the operand.
      uint16_t offset = READ_SHORT();
      ip += offset;
      DISPATCH();
    }

    CASE_CODE(FOR_FAST): {
      // Operands: the local holding the sequence, the local holding the iterator, the jump to the
      // loop's test, and the jump into its body.
      Value* seq = stackStart + ip[0];
      Value* iter = stackStart + ip[1];
      uint16_t toTest = static_cast<uint16_t>((ip[2] << 8) | ip[3]);
      uint16_t toBody = static_cast<uint16_t>((ip[4] << 8) | ip[5]);
      // Every forward jump below counts from the end of these six operand bytes.
      ip += 6;
      if (IsNum(*seq)) {
        // A counted loop over an ascending range (see below): the sequence slot holds the bound. A number
        // with a null iterator is a script looping over a number: the method call reports it.
        if (!IsNum(*iter)) DISPATCH();
        // A counted loop already set up: the iterator steps by one against the bound kept in the
        // sequence slot.
        double next = AsNum(*iter) + 1;
        if (next < AsNum(*seq)) {
          *iter = NumResult(next);
          PUSH(*iter);
          ip += toBody;
        } else {
          *iter = kFalseVal;
          PUSH(kFalseVal);
          ip += toTest;
        }
        DISPATCH();
      }
      // Values that are not objects continue at the instruction after the operands, as does any
      // other sequence this does not handle.
      if (!IsObj(*seq)) DISPATCH();
      Obj* sequence = AsObj(*seq);
      if (sequence->type == ObjType::Range && (*iter == kNullVal || IsNum(*iter))) {
        ObjRange* range = reinterpret_cast<ObjRange*>(sequence);
        Value next;
        // An exclusive range whose ends are equal has no values, for example 3...3.
        if (range->from == range->to && !range->isInclusive) {
          next = kFalseVal;
        } else if (*iter == kNullVal && range->from < range->to) {
          // An ascending range steps by one while the value stays below the bound: `to` itself when it is
          // excluded, the next double above it when it is included. The loop counts against that bound
          // from now on, kept in the sequence slot, which nothing but this loop reads.
          *seq = NumResult(range->isInclusive ? std::nextafter(range->to, HUGE_VAL) : range->to);
          *iter = NumResult(range->from);
          PUSH(*iter);
          ip += toBody;
          DISPATCH();
        } else if (*iter == kNullVal) {
          // A descending range or an inclusive range with equal ends starts at from and steps
          // through WrenRangeIterate.
          next = NumResult(range->from);
        } else {
          next = WrenRangeIterate(range, AsNum(*iter));
        }
        *iter = next;
        PUSH(next);
        ip += next == kFalseVal ? toTest : toBody;
        DISPATCH();
      }
      // For lists the iterator slot keeps the index, while the pushed loop value is the element.
      if (sequence->type == ObjType::List && (*iter == kNullVal || IsNum(*iter))) {
        ObjList* list = reinterpret_cast<ObjList*>(sequence);
        Value next;
        if (*iter == kNullVal) {
          next = list->elements.count == 0 ? kFalseVal : NumResult(0);
        } else {
          double index = AsNum(*iter);
          // A fractional iterator is left to the general instructions after this one.
          if (std::trunc(index) != index) DISPATCH();
          next = WrenListIterate(list, index);
        }
        *iter = next;
        if (next == kFalseVal) {
          PUSH(next);
          ip += toTest;
        } else {
          // next is the index returned by the iteration, and its element becomes the loop
          // variable.
          PUSH(list->elements.data[static_cast<int>(AsNum(next))]);
          ip += toBody;
        }
        DISPATCH();
      }
      DISPATCH();
    }

    CASE_CODE(FOR_NEXT): {
      // A sequence that has a next value replaces the loop variable with it and jumps back to the start of
      // the body. Otherwise the loop variable is dropped and this falls through to the loop's start.
      Value* iter = stackStart + ip[1];
      {
        // A counted range loop: both slots hold numbers. Anything else reads as NaN here, fails the
        // test and takes the paths below. The step stays in the vector unit: it is the loop's critical path.
        double bound = LoadDouble(stackStart + ip[0]);
        // Operands: the sequence local, the iterator local, and the backward jump to the body.
        double next = LoadDouble(iter) + 1;
        if (WREN_LIKELY(next < bound)) {
          StoreDouble(iter, next);
          sp[-1] = NumResult(next);  // the body reads it as a value
          // The backward offset counts from the start of the operands; the +4 then steps past the
          // four operand bytes.
          ip -= static_cast<uint16_t>((ip[2] << 8) | ip[3]);
          ip += 4;
          CHECK_DEADLINE();
          DISPATCH();
        }
      }
      // The slow path covers range and list loops that FOR_FAST did not turn into counted loops.
      Value seq = stackStart[ip[0]];
      if (IsObj(seq) && IsNum(*iter)) {
        Obj* sequence = AsObj(seq);
        double iterator = AsNum(*iter);
        Value next = kFalseVal;
        Value value = kFalseVal;
        if (sequence->type == ObjType::Range) {
          next = value = WrenRangeIterate(reinterpret_cast<ObjRange*>(sequence), iterator);
        } else if (sequence->type == ObjType::List && std::trunc(iterator) == iterator) {
          ObjList* list = reinterpret_cast<ObjList*>(sequence);
          next = WrenListIterate(list, iterator);
          // On a list the new value is the element at iterator + 1, which the iteration just moved
          // to.
          if (next != kFalseVal) value = list->elements.data[static_cast<int>(iterator) + 1];
        }
        if (next != kFalseVal) {
          *iter = next;
          sp[-1] = value;
          ip -= static_cast<uint16_t>((ip[2] << 8) | ip[3]);
          ip += 4;
          CHECK_DEADLINE();
          DISPATCH();
        }
      }
      // Done: the loop variable slot is dropped and execution continues after the operands.
      sp--;
      ip += 4;
      DISPATCH();
    }

    CASE_CODE(LOOP): {
      // Backward jumps: the offset counts back from the byte after the operand.
      uint16_t offset = READ_SHORT();
      // Checked before the jump: a stop here names the line of this instruction, the loop's own.
      CHECK_DEADLINE();
      ip -= offset;
      DISPATCH();
    }

    CASE_CODE(JUMP_IF): {
      // Pops the condition and jumps when it is false or null.
      uint16_t offset = READ_SHORT();
      Value condition = POP();
      if (IsFalsy(condition)) ip += offset;
      DISPATCH();
    }

    CASE_CODE(AND): {
      // A falsy left operand is kept as the result and the right one is skipped; otherwise it is
      // dropped and the right one is evaluated.
      uint16_t offset = READ_SHORT();
      Value condition = PEEK();
      if (IsFalsy(condition)) {
        ip += offset;
      } else {
        DROP();
      }
      DISPATCH();
    }

    CASE_CODE(OR): {
      // The reverse of AND: a truthy left operand is kept and the right one is skipped.
      uint16_t offset = READ_SHORT();
      Value condition = PEEK();
      if (IsFalsy(condition)) {
        DROP();
      } else {
        ip += offset;
      }
      DISPATCH();
    }

    CASE_CODE(CLOSE_UPVALUE):
      CloseUpvalues(fiber, sp - 1);
      DROP();
      DISPATCH();

    CASE_CODE(RETURN): {
      // The result is popped before the stack top is synced, so the frame's slots can be released.
      Value result = POP();
      SYNC();
      fiber->numFrames--;
      // Closures that captured this frame's locals keep their values once the frame is gone.
      if (fiber->openUpvalues != nullptr) CloseUpvalues(fiber, stackStart);
      if (fiber->numFrames == 0) {
        if (fiber->caller == nullptr) {
          // The outermost frame of the root fiber: the result ends in slot 0 and the run returns
          // to the host, which can read it there.
          fiber->stack[0] = result;
          fiber->stackTop = fiber->stack + 1;
          return WREN_RESULT_SUCCESS;
        }
        // A fiber that ran to the end hands its result back to the fiber that resumed it. The
        // result replaces the caller's top slot, which holds the result of the call that
        // transferred control.
        ObjFiber* resumingFiber = fiber->caller;
        fiber->caller = nullptr;
        resumingFiber->callee = nullptr;
        fiber = resumingFiber;
        vm->fiber = resumingFiber;
        fiber->stackTop[-1] = result;
      } else {
        // The result takes the receiver's slot, and everything above it is released.
        stackStart[0] = result;
        fiber->stackTop = frame->stackStart + 1;
      }
      LOAD_FRAME();
      DISPATCH();
    }

    CASE_CODE(CONSTRUCT):
      SYNC();
      stackStart[0] = WrenNewInstance(vm, AsClass(stackStart[0]));
      DISPATCH();

    CASE_CODE(FOREIGN_CONSTRUCT):
      STORE_FRAME();
      CreateForeign(vm, fiber, stackStart);
      // The allocator may have grown (and moved) the stack.
      sp = fiber->stackTop;
      if (WrenHasError(fiber)) RUNTIME_ERROR();
      if (ForeignCallRanLate(vm)) BUDGET_ERROR();
      LOAD_FRAME();
      DISPATCH();

    CASE_CODE(CLOSURE): {
      ObjFn* function = AsFn(fn->constants.data[READ_SHORT()]);
      // Synced before the closure is allocated, and again after the push, so the closure is on the
      // scanned stack while CaptureUpvalue allocates.
      SYNC();
      ObjClosure* closure = WrenNewClosure(vm, function);
      PUSH(ObjVal(closure));
      SYNC();
      for (int i = 0; i < function->numUpvalues; i++) {
        // One operand pair per upvalue: whether it captures a local of this frame, and the index
        // of that local or of the enclosing closure's upvalue.
        uint8_t isLocal = READ_BYTE();
        uint8_t index = READ_BYTE();
        if (isLocal) {
          closure->upvalues[i] = CaptureUpvalue(vm, fiber, frame->stackStart + index);
        } else {
          closure->upvalues[i] = frame->closure->upvalues[index];
        }
      }
      DISPATCH();
    }

    CASE_CODE(END_CLASS): {
      // The stack holds the class below its attributes; both are dropped once the attributes are
      // stored.
      Value attributes = PEEK();
      ObjClass* cls = AsClass(PEEK2());
      cls->attributes = attributes;
      DROP();
      DROP();
      DISPATCH();
    }

    CASE_CODE(CLASS): {
      STORE_FRAME();
      // The operand is the number of fields the class declares.
      CreateClass(vm, READ_BYTE(), nullptr);
      sp = fiber->stackTop;
      if (WrenHasError(fiber)) RUNTIME_ERROR();
      DISPATCH();
    }

    CASE_CODE(FOREIGN_CLASS): {
      STORE_FRAME();
      // Foreign classes are bound through the module of the code defining them.
      CreateClass(vm, -1, fn->module);
      sp = fiber->stackTop;
      if (WrenHasError(fiber)) RUNTIME_ERROR();
      DISPATCH();
    }

    CASE_CODE(METHOD_INSTANCE):
    CASE_CODE(METHOD_STATIC): {
      // The stack holds the method value below the class it is bound to. Both are dropped only
      // after a successful bind.
      bool isStatic = ip[-1] == CODE_METHOD_STATIC;
      uint16_t symbol = READ_SHORT();
      ObjClass* cls = AsClass(PEEK());
      Value method = PEEK2();
      STORE_FRAME();
      BindMethod(vm, isStatic, symbol, fn->module, cls, method);
      if (WrenHasError(fiber)) RUNTIME_ERROR();
      DROP();
      DROP();
      DISPATCH();
    }

    CASE_CODE(END_MODULE): {
      // Records the module so imports that follow can read its variables; the null pushed is the
      // module body's return value.
      vm->lastModule = fn->module;
      PUSH(kNullVal);
      DISPATCH();
    }

    CASE_CODE(IMPORT_MODULE): {
      Value name = fn->constants.data[READ_SHORT()];
      STORE_FRAME();
      // The import gives a closure for a module not yet run, the module itself when already
      // loaded, or null with an error.
      Value imported = WrenImportModule(vm, name);
      PUSH(imported);
      SYNC();
      if (WrenHasError(fiber)) RUNTIME_ERROR();
      if (IsClosure(PEEK())) {
        ObjClosure* closure = AsClosure(PEEK());
        // The module body runs next as a call whose only value, the closure in its slot 0, is
        // already on the stack. Its END_MODULE then sets lastModule.
        if (!CallFunction(vm, fiber, closure, 1)) RUNTIME_ERROR();
        LOAD_FRAME();
      } else {
        // An already loaded module becomes the source of the IMPORT_VARIABLE instructions that
        // follow.
        vm->lastModule = AsModule(PEEK());
      }
      DISPATCH();
    }

    CASE_CODE(IMPORT_VARIABLE): {
      Value variable = fn->constants.data[READ_SHORT()];
      STORE_FRAME();
      // Reads from the module the most recent import recorded.
      Value result = GetModuleVariable(vm, vm->lastModule, variable);
      if (WrenHasError(fiber)) RUNTIME_ERROR();
      PUSH(result);
      DISPATCH();
    }

    CASE_CODE(END):
      std::abort();
  }
  return WREN_RESULT_RUNTIME_ERROR;

#undef PUSH
#undef POP
#undef DROP
#undef PEEK
#undef PEEK2
#undef SYNC
#undef READ_BYTE
#undef READ_SHORT
#undef STORE_FRAME
#undef LOAD_FRAME
#undef RUNTIME_ERROR
#undef CHECK_DEADLINE
#undef BUDGET_ERROR
#undef INTERPRET_LOOP
#undef CASE_CODE
#undef DISPATCH
}

// Whether script code is running, so the host is inside a foreign method (or a callback of one): the
// running fiber and its slots belong to that call, and only wrenCallNested may run more code.
static bool ScriptIsRunning(WrenVM* vm) { return vm->fiber != nullptr && vm->fiber->numFrames > 0; }

// Undoes what a step that failed to allocate left half done (the temporary roots and the compiler chain)
// and makes the failure the runtime error "Out of memory." of the running script, if one is running.
static void RecoverFromFailedAllocation(WrenVM* vm, int numTempRoots, Compiler* compiler) {
  vm->numTempRoots = numTempRoots;
  vm->compiler = compiler;
  if (ScriptIsRunning(vm)) vm->fiber->error = ObjVal(vm->outOfMemory);
}

// Runs fiber as the root of the run. An allocation failure in the interpreter becomes a runtime
// error that a try() may catch, after which the run goes on.
WrenInterpretResult WrenRunInterpreter(WrenVM* vm, ObjFiber* fiber) {
  vm->fiber = fiber;
  fiber->state = FiberState::Root;
  // The temporary roots and the compiler chain at entry are what a failed allocation rolls back
  // to.
  const int numTempRoots = vm->numTempRoots;
  Compiler* compiler = vm->compiler;
  for (;;) {
    try {
      return RunFibers(vm, vm->fiber);
    } catch (const WrenOutOfMemory&) {
      RecoverFromFailedAllocation(vm, numTempRoots, compiler);
      if (vm->fiber == nullptr || !WrenHasError(vm->fiber)) return WREN_RESULT_RUNTIME_ERROR;
      // The failure is handled as any runtime error: it is either caught by a try() fiber, and the
      // loop resumes there, or it ends the run.
      HandleRuntimeError(vm);
      if (vm->fiber == nullptr) return WREN_RESULT_RUNTIME_ERROR;
      // A fiber that tried the failed one goes on with the error as its result.
    }
  }
}

// ---------------------------------------------------------------- embedding API

// Runs [step] of an API function. A failed allocation undoes the temporary state and returns false; called
// from a foreign method, it is also the running script's runtime error once the method returns.
template <typename Step>
static bool Guarded(WrenVM* vm, Step step) {
  const int numTempRoots = vm->numTempRoots;
  Compiler* compiler = vm->compiler;
  try {
    step();
    return true;
  } catch (const WrenOutOfMemory&) {
    RecoverFromFailedAllocation(vm, numTempRoots, compiler);
    return false;
  }
}

// Reports a failed allocation outside any fiber as a runtime error without a stack trace.
static WrenInterpretResult ReportOutOfMemory(WrenVM* vm) {
  // Uses the message allocated when the VM was created, so the report itself needs no allocation.
  WrenReportError(vm, WREN_ERROR_RUNTIME, nullptr, -1, vm->outOfMemory->value, vm->outOfMemory->length);
  return WREN_RESULT_RUNTIME_ERROR;
}

extern "C" WrenInterpretResult wrenInterpret(WrenVM* vm, const char* module, const char* source) {
  // A null VM or source counts as a compile error.
  if (vm == nullptr || source == nullptr) return WREN_RESULT_COMPILE_ERROR;
  // Refused inside a foreign method, while a script is running, because it would replace the
  // running fiber.
  if (ScriptIsRunning(vm)) return WREN_RESULT_RUNTIME_ERROR;
  ObjClosure* closure = nullptr;
  ObjFiber* fiber = nullptr;
  bool allocated = Guarded(vm, [&] {
    // A module name of null would be the core module; use "main" instead.
    Value nameValue = WrenNewString(vm, module ? module : "main");
    // The name is rooted while compiling, and the closure while the fiber is allocated.
    WrenPushRoot(vm, AsObj(nameValue));
    closure = WrenCompileInModule(vm, nameValue, source, false, true);
    WrenPopRoot(vm);
    if (closure == nullptr) return;
    WrenPushRoot(vm, &closure->obj);
    fiber = WrenNewFiber(vm, closure);
    WrenPopRoot(vm);
  });
  if (!allocated) return ReportOutOfMemory(vm);
  if (closure == nullptr) return WREN_RESULT_COMPILE_ERROR;
  // No API slots exist while the script runs; foreign calls set them up for themselves.
  vm->apiStack = nullptr;
  ArmDeadline(vm);
  WrenInterpretResult result = WrenRunInterpreter(vm, fiber);
  // The VM is usable again: the next API use starts from a fresh fiber.
  vm->fiber = nullptr;
  vm->apiStack = nullptr;
  return result;
}

// Released handles wait in a first-in-first-out list. One is reused only while more than this many
// wait, so a released handle keeps its released mark through at least this many later releases.
constexpr int kHandleQuarantine = 1024;

static WrenHandle* MakeHandle(WrenVM* vm, Value value) {
  WrenHandle* handle;
  // The reused handle is the oldest released one.
  if (vm->releasedCount > kHandleQuarantine) {
    handle = vm->releasedHead;
    vm->releasedHead = handle->next;
    if (vm->releasedHead == nullptr) vm->releasedTail = nullptr;
    vm->releasedCount--;
  } else {
    // The value is rooted while the handle is allocated, since allocating may collect.
    if (IsObj(value)) WrenPushRoot(vm, AsObj(value));
    handle = static_cast<WrenHandle*>(WrenReallocate(vm, nullptr, 0, sizeof(WrenHandle)));
    if (IsObj(value)) WrenPopRoot(vm);
  }
  handle->value = value;
  handle->released = false;
  handle->prev = nullptr;
  // New handles go to the front of the doubly linked live list.
  handle->next = vm->handles;
  if (vm->handles) vm->handles->prev = handle;
  vm->handles = handle;
  return handle;
}

WrenHandle* WrenMakeHandle(WrenVM* vm, Value value) { return MakeHandle(vm, value); }

extern "C" WrenHandle* wrenMakeCallHandle(WrenVM* vm, const char* signature) {
  if (vm == nullptr || signature == nullptr) return nullptr;
  size_t length = std::strlen(signature);
  if (length == 0) return nullptr;
  int numParams = 0;
  // Parameters are the underscores of the trailing (...) part. A subscript signature also counts
  // those in its [...] part: "[_,_]=(_)" gives 1 + 2 = 3, and "call(_,_)" gives 2.
  if (signature[length - 1] == ')') {
    for (size_t i = length - 1; i > 0 && signature[i] != '('; i--)
      if (signature[i] == '_') numParams++;
  }
  if (signature[0] == '[') {
    for (size_t i = 0; i < length && signature[i] != ']'; i++)
      if (signature[i] == '_') numParams++;
  }
  // CALL_0 to CALL_16 give at most 16 arguments.
  if (numParams > 16) return nullptr;
  WrenHandle* value = nullptr;
  Guarded(vm, [&] {
    int symbol = WrenSignatureSymbol(vm, signature, length);
    // The stub function belongs to no module, so stack traces and caller lookups skip it.
    ObjFn* fn = WrenNewFunction(vm, nullptr, numParams + 1);
    WrenPushRoot(vm, &fn->obj);
    fn->arity = numParams;
    // The stub's code is one CALL with the two-byte symbol, then RETURN and END.
    BufferWrite(vm, fn->code, static_cast<uint8_t>(CODE_CALL_0 + numParams));
    BufferWrite(vm, fn->code, static_cast<uint8_t>((symbol >> 8) & 0xff));
    BufferWrite(vm, fn->code, static_cast<uint8_t>(symbol & 0xff));
    BufferWrite(vm, fn->code, static_cast<uint8_t>(CODE_RETURN));
    BufferWrite(vm, fn->code, static_cast<uint8_t>(CODE_END));
    // One line entry per code byte, so WrenFnLine finds a line for any instruction pointer in the
    // stub.
    for (int i = 0; i < 5; i++) BufferWrite(vm, fn->debug->lines, 0);
    WrenFunctionBindName(vm, fn, signature, length);
    ObjClosure* closure = WrenNewClosure(vm, fn);
    WrenPopRoot(vm);
    value = MakeHandle(vm, ObjVal(closure));
  });
  return value;
}

extern "C" WrenInterpretResult wrenCall(WrenVM* vm, WrenHandle* method) {
  // Only handles made by wrenMakeCallHandle, which hold closures, can be called.
  if (vm == nullptr || method == nullptr || !IsClosure(method->value)) return WREN_RESULT_RUNTIME_ERROR;
  // The receiver and arguments must already be in API slots (from wrenEnsureSlots), and no script
  // may be running.
  if (vm->fiber == nullptr || vm->apiStack == nullptr || ScriptIsRunning(vm)) return WREN_RESULT_RUNTIME_ERROR;
  ObjClosure* closure = AsClosure(method->value);
  ObjFiber* fiber = vm->fiber;
  int slots = static_cast<int>(fiber->stackTop - vm->apiStack);
  // The slots must start at the fiber's bottom and cover the stub's maxSlots values.
  if (vm->apiStack != fiber->stack || slots < closure->fn->maxSlots) {
    // The arguments were not set up for this method (or a foreign method is running).
    return WREN_RESULT_RUNTIME_ERROR;
  }
  // The stub's frame starts at this top, so its CALL instruction takes the receiver and arguments
  // from the maxSlots values beneath it.
  fiber->stackTop = fiber->stack + closure->fn->maxSlots;
  // While the call runs, the slots belong to the script; they are the API's again once it returns.
  vm->apiStack = nullptr;
  // Each call from the host gets a fresh time budget.
  ArmDeadline(vm);
  bool called = false;
  // A failed allocation while pushing the frame becomes the out-of-memory error, and is reported
  // below like a stack overflow.
  if (!Guarded(vm, [&] { called = CallFunction(vm, fiber, closure, 0); })) fiber->error = ObjVal(vm->outOfMemory);
  if (!called) {
    HandleRuntimeError(vm);
    vm->fiber = nullptr;
    vm->apiStack = nullptr;
    return WREN_RESULT_RUNTIME_ERROR;
  }
  WrenInterpretResult result = WrenRunInterpreter(vm, fiber);
  if (vm->fiber != nullptr && result == WREN_RESULT_SUCCESS) {
    // After success the fiber's slots are API slots again, with the call's result in slot 0.
    vm->apiStack = vm->fiber->stack;
  } else {
    vm->fiber = nullptr;
    vm->apiStack = nullptr;
  }
  return result;
}

extern "C" void wrenReleaseHandle(WrenVM* vm, WrenHandle* handle) {
  // A second release of the same handle does nothing.
  if (vm == nullptr || handle == nullptr || handle->released) return;
  if (vm->handles == handle) vm->handles = handle->next;
  if (handle->prev != nullptr) handle->prev->next = handle->next;
  if (handle->next != nullptr) handle->next->prev = handle->prev;
  handle->prev = nullptr;
  handle->next = nullptr;
  // The cleared value lets the object the handle held be collected while the handle waits for
  // reuse.
  handle->value = kNullVal;
  handle->released = true;
  if (vm->releasedTail) vm->releasedTail->next = handle;
  else vm->releasedHead = handle;
  vm->releasedTail = handle;
  vm->releasedCount++;
}

// ---- slots

static Value* SlotPtr(WrenVM* vm, int slot) {
  // A slot is valid only between apiStack and the fiber's stack top. Any invalid slot gives null,
  // so setters do nothing and getters return their defaults.
  if (vm == nullptr || vm->apiStack == nullptr || vm->fiber == nullptr || slot < 0) return nullptr;
  if (vm->apiStack + slot >= vm->fiber->stackTop) return nullptr;
  return vm->apiStack + slot;
}

extern "C" int wrenGetSlotCount(WrenVM* vm) {
  // Zero when no API slots exist.
  if (vm == nullptr || vm->apiStack == nullptr || vm->fiber == nullptr) return 0;
  return static_cast<int>(vm->fiber->stackTop - vm->apiStack);
}

extern "C" void wrenEnsureSlots(WrenVM* vm, int numSlots) {
  if (vm == nullptr || numSlots < 0) return;
  Guarded(vm, [&] {
    // Without API slots a fresh fiber is created, and its stack becomes the slots; wrenCall later
    // requires slots set up this way.
    if (vm->apiStack == nullptr) {
      vm->fiber = WrenNewFiber(vm, nullptr);
      vm->apiStack = vm->fiber->stack;
    }
    ObjFiber* fiber = vm->fiber;
    int currentSize = static_cast<int>(fiber->stackTop - vm->apiStack);
    // Slots only grow; asking for fewer than exist keeps them all.
    if (currentSize >= numSlots) return;
    size_t needed = static_cast<size_t>(vm->apiStack - fiber->stack) + static_cast<size_t>(numSlots);
    if (!WrenEnsureStack(vm, fiber, needed)) return;
    // The added slots start as null.
    for (Value* v = fiber->stackTop; v < vm->apiStack + numSlots; v++) *v = kNullVal;
    fiber->stackTop = vm->apiStack + numSlots;
  });
}

extern "C" WrenType wrenGetSlotType(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  // An invalid slot reads as null.
  if (!v) return WREN_TYPE_NULL;
  if (IsBool(*v)) return WREN_TYPE_BOOL;
  if (IsNum(*v)) return WREN_TYPE_NUM;
  if (IsForeign(*v)) return WREN_TYPE_FOREIGN;
  if (IsList(*v)) return WREN_TYPE_LIST;
  if (IsMap(*v)) return WREN_TYPE_MAP;
  if (*v == kNullVal) return WREN_TYPE_NULL;
  if (IsString(*v)) return WREN_TYPE_STRING;
  return WREN_TYPE_UNKNOWN;
}

extern "C" bool wrenGetSlotBool(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  // Only true reads as true; every other value, and an invalid slot, reads as false.
  return v && *v == kTrueVal;
}

extern "C" const char* wrenGetSlotBytes(WrenVM* vm, int slot, int* length) {
  Value* v = SlotPtr(vm, slot);
  // A slot that does not hold a String gives null and a length of 0.
  if (!v || !IsString(*v)) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = static_cast<int>(AsString(*v)->length);
  return AsString(*v)->value;
}

extern "C" double wrenGetSlotDouble(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  // A non-number or an invalid slot reads as 0.0.
  return v && IsNum(*v) ? AsNum(*v) : 0.0;
}

extern "C" void* wrenGetSlotForeign(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  return v && IsForeign(*v) ? static_cast<void*>(AsForeign(*v)->data) : nullptr;
}

extern "C" const char* wrenGetSlotString(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  return v && IsString(*v) ? AsCString(*v) : nullptr;
}

extern "C" WrenHandle* wrenGetSlotHandle(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  if (!v) return nullptr;
  WrenHandle* handle = nullptr;
  Guarded(vm, [&] { handle = MakeHandle(vm, *v); });
  return handle;
}

static void SetSlot(WrenVM* vm, int slot, Value value) {
  Value* v = SlotPtr(vm, slot);
  if (v) *v = value;
}

extern "C" void wrenSetSlotBool(WrenVM* vm, int slot, bool value) { SetSlot(vm, slot, BoolVal(value)); }

extern "C" void wrenSetSlotBytes(WrenVM* vm, int slot, const char* bytes, size_t length) {
  // The slot is checked first, so an invalid slot allocates nothing; a failed allocation leaves
  // the slot unchanged.
  if (!SlotPtr(vm, slot)) return;
  Guarded(vm, [&] { SetSlot(vm, slot, WrenNewStringLength(vm, bytes, length)); });
}

extern "C" void wrenSetSlotDouble(WrenVM* vm, int slot, double value) { SetSlot(vm, slot, OutsideNumVal(value)); }

extern "C" void* wrenSetSlotNewForeign(WrenVM* vm, int slot, int classSlot, size_t size) {
  Value* cls = SlotPtr(vm, classSlot);
  // The class slot must hold a foreign class, whose numFields is -1.
  if (!SlotPtr(vm, slot) || !cls || !IsClass(*cls) || AsClass(*cls)->numFields != -1) return nullptr;
  // Larger requests return null without allocating.
  if (size > kMaxForeignBytes) return nullptr;
  ObjForeign* foreign = nullptr;
  // A failed allocation returns null and leaves the slot unchanged.
  if (!Guarded(vm, [&] { foreign = WrenNewForeign(vm, AsClass(*cls), size); })) return nullptr;
  SetSlot(vm, slot, ObjVal(foreign));
  return foreign->data;
}

extern "C" void wrenSetSlotNewList(WrenVM* vm, int slot) {
  if (!SlotPtr(vm, slot)) return;
  Guarded(vm, [&] { SetSlot(vm, slot, ObjVal(WrenNewList(vm, 0))); });
}

extern "C" void wrenSetSlotNewMap(WrenVM* vm, int slot) {
  if (!SlotPtr(vm, slot)) return;
  Guarded(vm, [&] { SetSlot(vm, slot, ObjVal(WrenNewMap(vm))); });
}

extern "C" void wrenSetSlotNull(WrenVM* vm, int slot) { SetSlot(vm, slot, kNullVal); }

extern "C" void wrenSetSlotString(WrenVM* vm, int slot, const char* text) {
  if (!SlotPtr(vm, slot) || text == nullptr) return;
  Guarded(vm, [&] { SetSlot(vm, slot, WrenNewString(vm, text)); });
}

extern "C" void wrenSetSlotHandle(WrenVM* vm, int slot, WrenHandle* handle) {
  if (handle == nullptr) return;
  SetSlot(vm, slot, handle->value);
}

// ---- lists and maps

static ObjList* SlotList(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  return v && IsList(*v) ? AsList(*v) : nullptr;
}

static ObjMap* SlotMap(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  return v && IsMap(*v) ? AsMap(*v) : nullptr;
}

extern "C" int wrenGetListCount(WrenVM* vm, int slot) {
  ObjList* list = SlotList(vm, slot);
  return list ? list->elements.count : 0;
}

// Negative indexes count from the end. Inserting allows one past the last element: on a
// three-element list, an insert at -1 gives 3, an append, while a read at -1 gives 2.
static int ListIndex(ObjList* list, int index, bool insert) {
  int count = list->elements.count + (insert ? 1 : 0);
  if (index < 0) index += count;
  if (index < 0 || index >= count) return -1;
  return index;
}

extern "C" void wrenGetListElement(WrenVM* vm, int listSlot, int index, int elementSlot) {
  ObjList* list = SlotList(vm, listSlot);
  if (!list) {
    SetSlot(vm, elementSlot, kNullVal);
    return;
  }
  index = ListIndex(list, index, false);
  // An index out of range reads as null.
  SetSlot(vm, elementSlot, index < 0 ? kNullVal : list->elements.data[index]);
}

extern "C" void wrenSetListElement(WrenVM* vm, int listSlot, int index, int elementSlot) {
  ObjList* list = SlotList(vm, listSlot);
  Value* element = SlotPtr(vm, elementSlot);
  if (!list || !element) return;
  index = ListIndex(list, index, false);
  // An index out of range is ignored.
  if (index >= 0) list->elements.data[index] = *element;
}

extern "C" void wrenInsertInList(WrenVM* vm, int listSlot, int index, int elementSlot) {
  ObjList* list = SlotList(vm, listSlot);
  Value* element = SlotPtr(vm, elementSlot);
  if (!list || !element) return;
  index = ListIndex(list, index, true);
  if (index >= 0) Guarded(vm, [&] { WrenListInsert(vm, list, *element, index); });
}

extern "C" int wrenGetMapCount(WrenVM* vm, int slot) {
  ObjMap* map = SlotMap(vm, slot);
  return map ? static_cast<int>(map->count) : 0;
}

extern "C" bool wrenGetMapContainsKey(WrenVM* vm, int mapSlot, int keySlot) {
  ObjMap* map = SlotMap(vm, mapSlot);
  Value* key = SlotPtr(vm, keySlot);
  // Only value-type keys can be looked up; any other key reads as absent.
  if (!map || !key || !WrenIsValueType(*key)) return false;
  return WrenMapGet(map, *key) != kUndefinedVal;
}

extern "C" void wrenGetMapValue(WrenVM* vm, int mapSlot, int keySlot, int valueSlot) {
  ObjMap* map = SlotMap(vm, mapSlot);
  Value* key = SlotPtr(vm, keySlot);
  if (!map || !key) {
    SetSlot(vm, valueSlot, kNullVal);
    return;
  }
  // A key that is not a value type, or is missing, gives null.
  Value value = WrenIsValueType(*key) ? WrenMapGet(map, *key) : kUndefinedVal;
  SetSlot(vm, valueSlot, value == kUndefinedVal ? kNullVal : value);
}

extern "C" void wrenSetMapValue(WrenVM* vm, int mapSlot, int keySlot, int valueSlot) {
  ObjMap* map = SlotMap(vm, mapSlot);
  Value* key = SlotPtr(vm, keySlot);
  Value* value = SlotPtr(vm, valueSlot);
  // A key that is not a value type is ignored.
  if (!map || !key || !value || !WrenIsValueType(*key)) return;
  Guarded(vm, [&] { WrenMapSet(vm, map, *key, *value); });
}

extern "C" void wrenRemoveMapValue(WrenVM* vm, int mapSlot, int keySlot, int removedValueSlot) {
  ObjMap* map = SlotMap(vm, mapSlot);
  Value* key = SlotPtr(vm, keySlot);
  if (!map || !key) {
    SetSlot(vm, removedValueSlot, kNullVal);
    return;
  }
  Value removed = kNullVal;
  // A key that is not a value type, or a failed allocation, leaves null in the result slot.
  if (WrenIsValueType(*key)) Guarded(vm, [&] { removed = WrenMapRemoveKey(vm, map, *key); });
  SetSlot(vm, removedValueSlot, removed);
}

// ---- variables, modules, fibers, user data

static ObjModule* ModuleNamed(WrenVM* vm, const char* module) {
  // Looks a module up by a host string, which has to be copied into a String first; the copy is
  // rooted during the lookup.
  if (vm == nullptr || module == nullptr) return nullptr;
  Value name = WrenNewString(vm, module);
  WrenPushRoot(vm, AsObj(name));
  ObjModule* m = WrenGetModule(vm, name);
  WrenPopRoot(vm);
  return m;
}

extern "C" void wrenGetVariable(WrenVM* vm, const char* module, const char* name, int slot) {
  if (!SlotPtr(vm, slot) || name == nullptr) return;
  ObjModule* m = ModuleNamed(vm, module);
  // A missing module or variable, or one only declared, reads as null.
  Value v = m ? WrenFindVariable(vm, m, name) : kUndefinedVal;
  SetSlot(vm, slot, v == kUndefinedVal ? kNullVal : v);
}

extern "C" bool wrenHasVariable(WrenVM* vm, const char* module, const char* name) {
  if (name == nullptr) return false;
  ObjModule* m = ModuleNamed(vm, module);
  return m && WrenFindVariable(vm, m, name) != kUndefinedVal;
}

extern "C" bool wrenHasModule(WrenVM* vm, const char* module) { return ModuleNamed(vm, module) != nullptr; }

extern "C" void wrenAbortFiber(WrenVM* vm, int slot) {
  Value* v = SlotPtr(vm, slot);
  if (!v) return;
  // The slot's value becomes the running fiber's error. The interpreter raises it as soon as the
  // foreign method returns.
  vm->fiber->error = *v;
}

extern "C" void* wrenGetUserData(WrenVM* vm) { return vm ? vm->config.userData : nullptr; }

extern "C" void wrenSetUserData(WrenVM* vm, void* userData) {
  if (vm) vm->config.userData = userData;
}

// ---------------------------------------------------------------- extensions (wren_ext.h)

#include "wren_ext.h"

extern "C" bool wrenGetCallerLocation(WrenVM* vm, const char** module, int* line) {
  if (vm == nullptr || vm->fiber == nullptr) return false;
  ObjFiber* fiber = vm->fiber;
  // The innermost frame that belongs to a named module is the script code that made the call.
  for (int i = fiber->numFrames - 1; i >= 0; i--) {
    ObjFn* fn = fiber->frames[i].closure->fn;
    // Call stubs and the core library are not script code.
    if (fn->module == nullptr || fn->module->name == nullptr) continue;
    if (module) *module = fn->module->name->value;
    if (line) *line = WrenFnLine(fn, fiber->frames[i].ip);
    return true;
  }
  return false;
}

extern "C" WrenInterpretResult wrenCallNested(WrenVM* vm, WrenHandle* method, int firstSlot, int resultSlot) {
  if (vm == nullptr || method == nullptr || !IsClosure(method->value)) return WREN_RESULT_RUNTIME_ERROR;
  ObjClosure* closure = AsClosure(method->value);
  // The nested call copies the stub's maxSlots values, the receiver and arguments, from firstSlot
  // on.
  int numValues = closure->fn->maxSlots;
  // Those values and the result slot must lie within the caller's API slots.
  if (firstSlot < 0 || firstSlot + numValues > wrenGetSlotCount(vm) || !SlotPtr(vm, resultSlot)) {
    return WREN_RESULT_RUNTIME_ERROR;
  }
  // Each nesting level keeps the interrupted fiber rooted.
  if (vm->numTempRoots >= kMaxTempRoots - 4) return WREN_RESULT_RUNTIME_ERROR;
  // Past the time budget a host that calls in a loop must not start every call only to see it fail.
  if (vm->isDeadlinePassed) return WREN_RESULT_RUNTIME_ERROR;
  ObjFiber* savedFiber = vm->fiber;
  Value* savedApi = vm->apiStack;
  // Kept as an offset, because the interrupted fiber's stack may be moved by the nested run.
  ptrdiff_t apiOffset = savedApi - savedFiber->stack;
  // The interrupted fiber is rooted for the whole nested call, since vm->fiber no longer holds it.
  WrenPushRoot(vm, &savedFiber->obj);
  // Scripts in the nested call must not resume the interrupted fiber: its frame is inside a native call.
  bool savedWaiting = savedFiber->waitingForNestedCall;
  savedFiber->waitingForNestedCall = true;
  ObjFiber* fiber = nullptr;
  bool called = false;
  const int numTempRoots = vm->numTempRoots;
  try {
    // The nested call runs on a fresh fiber, so the interrupted fiber's frames and slots are not
    // touched.
    fiber = WrenNewFiber(vm, nullptr);
    // The new fiber's stack holds at least 16 values; arity is at most 16, so grow when needed.
    WrenPushRoot(vm, &fiber->obj);
    bool ok = WrenEnsureStack(vm, fiber, static_cast<size_t>(numValues) + 1);
    WrenPopRoot(vm);
    if (ok) {
      // The receiver and arguments are copied into the new fiber's bottom slots; the stub's frame
      // then starts above them, as in wrenCall.
      Value* args = savedFiber->stack + apiOffset + firstSlot;
      for (int i = 0; i < numValues; i++) fiber->stack[i] = args[i];
      fiber->stackTop = fiber->stack + numValues;
      // No budget is armed here: the nested run counts against the budget of the outermost call.
      called = CallFunction(vm, fiber, closure, 0);
    }
  } catch (const WrenOutOfMemory&) {
    // Like any failure of the nested call, reported to the caller only through the result.
    vm->numTempRoots = numTempRoots;
  }
  // Any failure, including a failed allocation or a refused frame, gives a runtime error result.
  WrenInterpretResult result = WREN_RESULT_RUNTIME_ERROR;
  if (called) {
    result = WrenRunInterpreter(vm, fiber);
    // A fiber that suspended or yielded out of the call did not produce a result.
    if (result == WREN_RESULT_SUCCESS && fiber->numFrames != 0) result = WREN_RESULT_RUNTIME_ERROR;
  }
  // The result is taken from the nested fiber's slot 0, where RETURN leaves it, before control
  // goes back.
  Value value = result == WREN_RESULT_SUCCESS ? fiber->stack[0] : kNullVal;
  savedFiber->waitingForNestedCall = savedWaiting;
  // The interrupted fiber and its API slots are restored, at their current address, whether or not
  // the call succeeded.
  vm->fiber = savedFiber;
  vm->apiStack = savedFiber->stack + apiOffset;
  WrenPopRoot(vm);
  // The result slot is written only on success.
  if (result == WREN_RESULT_SUCCESS) SetSlot(vm, resultSlot, value);
  return result;
}

extern "C" bool wrenSlotsSame(WrenVM* vm, int slotA, int slotB) {
  Value* a = SlotPtr(vm, slotA);
  Value* b = SlotPtr(vm, slotB);
  return a && b && WrenValuesEqual(*a, *b);
}

extern "C" bool wrenSlotIsInstanceOf(WrenVM* vm, int objectSlot, int classSlot) {
  Value* object = SlotPtr(vm, objectSlot);
  Value* cls = SlotPtr(vm, classSlot);
  if (!object || !cls || !IsClass(*cls)) return false;
  // Walks from the object's class through its superclasses; an exact match at any level counts.
  for (ObjClass* c = WrenGetClassInline(vm, *object); c != nullptr; c = c->superclass) {
    if (c == AsClass(*cls)) return true;
  }
  return false;
}

extern "C" void wrenSetWriteBytesFn(WrenVM* vm, WrenWriteBytesFn write) {
  if (vm != nullptr) vm->writeBytesFn = write;
}

extern "C" void wrenSetErrorBytesFn(WrenVM* vm, WrenErrorBytesFn error) {
  if (vm != nullptr) vm->errorBytesFn = error;
}

extern "C" void wrenSetTimeBudget(WrenVM* vm, double seconds, const char* message) {
  if (vm == nullptr) return;
  // Non-finite or non-positive budgets mean no budget. The new value takes effect at the next
  // wrenInterpret or wrenCall.
  vm->timeBudgetSeconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  vm->timeBudgetMessage = message != nullptr ? message : "Script ran past its time budget.";
}

extern "C" void wrenSetInterruptCheck(WrenVM* vm, WrenInterruptFn check, const char* message) {
  if (vm == nullptr) return;
  vm->interruptFn = check;
  vm->interruptMessage = message != nullptr ? message : "Script was interrupted.";
}

extern "C" bool wrenReserveExternalBytes(WrenVM* vm, size_t bytes) {
  if (vm == nullptr || vm->freeing) return false;
  if (bytes == 0) return true;
  // Refuses a reservation that would overflow the allocated-bytes counter.
  if (bytes > SIZE_MAX - vm->bytesAllocated) return false;
  // A collection may free objects that hold host memory too.
  if (!WrenMakeRoom(vm, bytes)) return false;
  // Reserved bytes are counted as allocated, so collections are paced as if the host's memory were
  // on the VM's heap.
  vm->bytesAllocated += bytes;
  vm->externalBytes += bytes;
  return true;
}

extern "C" void wrenReleaseExternalBytes(WrenVM* vm, size_t bytes) {
  if (vm == nullptr) return;
  // Releasing more than is reserved releases only what is reserved, so neither counter wraps below
  // zero.
  const size_t released = std::min(bytes, vm->externalBytes);
  vm->externalBytes -= released;
  vm->bytesAllocated -= released;
}

extern "C" size_t wrenGetExternalBytes(WrenVM* vm) { return vm != nullptr ? vm->externalBytes : 0; }

extern "C" size_t wrenGetMapProbeCount(WrenVM* vm, int mapSlot) {
  ObjMap* map = SlotMap(vm, mapSlot);
  return map != nullptr ? WrenMapProbeCount(map) : 0;
}

extern "C" int wrenGetListFloats(WrenVM* vm, int listSlot, int first, int count, float* out) {
  ObjList* list = SlotList(vm, listSlot);
  // A bad list, an empty request, or a start past the end reads nothing and returns 0.
  if (!list || out == nullptr || first < 0 || count <= 0 || first >= list->elements.count) return 0;
  const int available = list->elements.count - first;
  // Reads at most to the list's end: first 2 and count 10 on a five-element list read 3 values.
  const int wanted = count < available ? count : available;
  const Value* elements = list->elements.data + first;
  constexpr double kLargest = 3.4028234663852886e38;  // FLT_MAX
  int read = 0;
  for (; read < wanted; ++read) {
    // Stops at the first element that is not a number; the return value says how many were
    // written. For [1, 1e40, "a"] it writes 1 and FLT_MAX and returns 2.
    if (!IsNum(elements[read])) break;
    const double value = AsNum(elements[read]);
    // NaN compares unequal to itself, and is written as 0.
    if (value != value) {
      out[read] = 0.0f;
    } else if (value > kLargest) {
      out[read] = static_cast<float>(kLargest);
    } else if (value < -kLargest) {
      out[read] = static_cast<float>(-kLargest);
    } else {
      out[read] = static_cast<float>(value);
    }
  }
  return read;
}
