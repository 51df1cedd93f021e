// Internal value representation, object layouts and the VM structure.
#pragma once

#include "wren.h"
#include "wren_ext.h"
#include "wren_heap.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Values are NaN-tagged doubles: a number is stored as itself; everything else lives in the quiet-NaN
// space, objects with the sign bit set and the pointer in the low bits.
using Value = uint64_t;

constexpr uint64_t kSignBit = uint64_t(1) << 63;
constexpr uint64_t kQNaN = 0x7ffc000000000000ull;
constexpr Value kNullVal = kQNaN | 1;
constexpr Value kFalseVal = kQNaN | 2;
constexpr Value kTrueVal = kQNaN | 3;
constexpr Value kUndefinedVal = kQNaN | 4;

struct Obj;
struct ObjClass;
struct ObjClosure;
struct ObjFiber;
struct ObjFn;
struct ObjModule;
struct ObjString;
struct ObjList;
struct ObjMap;
struct ObjRange;
struct ObjUpvalue;
struct ObjInstance;
struct ObjForeign;
struct Compiler;

inline bool IsNum(Value v) { return (v & kQNaN) != kQNaN; }
inline bool IsObj(Value v) { return (v & (kQNaN | kSignBit)) == (kQNaN | kSignBit); }
inline double AsNum(Value v) { double d; std::memcpy(&d, &v, sizeof d); return d; }
inline Value NumVal(double d) { Value v; std::memcpy(&v, &d, sizeof v); return v; }
// A number that comes from outside the VM's own arithmetic (parsed text, a host's slot): a NaN is given the
// one quiet-NaN pattern, as its payload bits could otherwise read as a tag or an object pointer. The VM's
// arithmetic never makes such bits from numbers that have none.
inline Value OutsideNumVal(double d) {
  return d != d ? NumVal(std::copysign(std::numeric_limits<double>::quiet_NaN(), d)) : NumVal(d);
}
inline Obj* AsObj(Value v) { return reinterpret_cast<Obj*>(static_cast<uintptr_t>(v & ~(kSignBit | kQNaN))); }
inline Value ObjVal(const void* o) { return kSignBit | kQNaN | static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o)); }
inline Value BoolVal(bool b) { return b ? kTrueVal : kFalseVal; }
inline bool IsFalsy(Value v) { return v == kFalseVal || v == kNullVal; }
inline bool IsBool(Value v) { return v == kTrueVal || v == kFalseVal; }

enum class ObjType : uint8_t {
  Class, Closure, Fiber, Fn, Foreign, Instance, List, Map, Module, Range, String, Upvalue
};

// Every object starts with this header. The heap (wren_heap.h) keeps track of the objects themselves.
// An object is marked when [mark] equals the VM's markEpoch, which alternates between A and B from one
// collection to the next: the sweep leaves the survivors' marks as they are, and they read as unmarked at
// the next collection. New objects start at None. (An enum, not a byte: a byte store may alias anything,
// and the marking loop would reload the VM's fields after each one.)
enum class GcMark : uint8_t { None, A, B };
struct Obj {
  ObjType type;
  GcMark mark;
  ObjClass* classObj;
};

inline bool IsObjType(Value v, ObjType t) { return IsObj(v) && AsObj(v)->type == t; }
inline bool IsString(Value v) { return IsObjType(v, ObjType::String); }
inline bool IsClass(Value v) { return IsObjType(v, ObjType::Class); }
inline bool IsList(Value v) { return IsObjType(v, ObjType::List); }
inline bool IsMap(Value v) { return IsObjType(v, ObjType::Map); }
inline bool IsRange(Value v) { return IsObjType(v, ObjType::Range); }
inline bool IsClosure(Value v) { return IsObjType(v, ObjType::Closure); }
inline bool IsFiber(Value v) { return IsObjType(v, ObjType::Fiber); }
inline bool IsForeign(Value v) { return IsObjType(v, ObjType::Foreign); }
inline bool IsInstance(Value v) { return IsObjType(v, ObjType::Instance); }

// A growable array whose memory goes through the VM's allocator.
template <typename T>
struct Buffer {
  T* data = nullptr;
  int count = 0;
  int capacity = 0;
};

struct ObjString {
  Obj obj;
  uint32_t length;
  uint32_t hash;
  char value[];
};

struct ObjList {
  Obj obj;
  Buffer<Value> elements;
};

struct MapEntry {
  Value key;
  Value value;
};

// Entries are kept in insertion order, removed ones left as holes (key kUndefinedVal) until compacted.
// A map is in one of two modes:
// - dense (index == nullptr): its live keys are the numbers denseBase + p, each stored at entry position p,
//   so a lookup is one subtraction and one compare. Every map starts dense.
// - indexed: an open-addressed table of entry positions + 1 (0 empty, kMapTombstone removed) finds the
//   entry of any key. A map that stops fitting the dense shape (a key that is not the next number, or not a
//   number) switches to this mode until it is emptied.
constexpr uint32_t kMapTombstone = 0xffffffffu;
struct ObjMap {
  Obj obj;
  MapEntry* entries;
  uint32_t entryCount;     // used entries, removed ones included
  uint32_t entryCapacity;
  uint32_t count;          // live entries
  uint32_t* index;         // nullptr in dense mode
  uint32_t indexCapacity;  // power of two, or 0 in dense mode
  uint32_t indexUsed;      // live + tombstones in index
  double denseBase;        // dense mode: the key at entry position 0 (meaningless while entryCount is 0)
  uint64_t hashKey;        // the VM's secret hash key (WrenVM::hashKey), copied for lookups without the VM
};

struct ObjRange {
  Obj obj;
  double from;
  double to;
  bool isInclusive;
};

struct FnDebug {
  char* name;
  Buffer<int> lines;
};

struct ObjFn {
  Obj obj;
  Buffer<uint8_t> code;
  Buffer<Value> constants;
  ObjModule* module;
  int maxSlots;
  int numUpvalues;
  int arity;
  FnDebug* debug;
};

// An upvalue is open while [value] points into [fiber]'s stack, and closed once [value] points at [closed].
// An open upvalue keeps its fiber alive: a closure may outlive every other reference to the fiber.
struct ObjUpvalue {
  Obj obj;
  Value* value;
  Value closed;
  ObjUpvalue* next;
  ObjFiber* fiber;  // null once closed
};

struct ObjClosure {
  Obj obj;
  ObjFn* fn;
  ObjUpvalue* upvalues[];
};

struct CallFrame {
  uint8_t* ip;
  ObjClosure* closure;
  Value* stackStart;
};

enum class FiberState : uint8_t { Try, Root, Other };

struct ObjFiber {
  Obj obj;
  Value* stack;
  Value* stackTop;
  CallFrame* frames;
  ObjUpvalue* openUpvalues;
  // A fiber that ran another with call() or try() waits on it as its [callee] until that fiber returns,
  // yields or fails back to it; the callee names it as its [caller]. The link is cut from both ends as
  // soon as the waiting fiber is resumed any other way (a transfer, or a call once it has no caller), so
  // results and errors only ever go to a fiber that is still waiting for them.
  ObjFiber* caller;
  ObjFiber* callee;
  Value error;
  int stackCapacity;
  int numFrames;
  int frameCapacity;
  int callerFrames;  // frames of the callers beneath, while called: they count towards kMaxFrames
  FiberState state;
  bool waitingForNestedCall;
};

// Cuts the link between [fiber] and the fiber it was waiting on, as [fiber] is resumed by other means.
inline void WrenStopWaiting(ObjFiber* fiber) {
  ObjFiber* callee = fiber->callee;
  if (callee == nullptr) return;
  callee->caller = nullptr;
  if (callee->state == FiberState::Try) callee->state = FiberState::Other;
  fiber->callee = nullptr;
}

struct SymbolTable {
  std::vector<std::string> names;
  std::unordered_map<std::string, int> lookup;
  int Find(std::string_view name) const {
    auto it = lookup.find(std::string(name));
    return it == lookup.end() ? -1 : it->second;
  }
  int Add(std::string_view name) {
    names.emplace_back(name);
    int id = static_cast<int>(names.size()) - 1;
    lookup.emplace(names.back(), id);
    return id;
  }
  int Ensure(std::string_view name) {
    int id = Find(name);
    return id >= 0 ? id : Add(name);
  }
  int Count() const { return static_cast<int>(names.size()); }
};

struct ObjModule {
  Obj obj;
  Buffer<Value> variables;
  SymbolTable* variableNames;
  ObjString* name;  // null for the core module
  bool isBuiltin;   // "meta" or "random" provided by the VM: bound only to the VM's own foreign methods
};

using PrimitiveFn = bool (*)(WrenVM* vm, Value* args);

enum class MethodType : uint8_t { None, Primitive, FunctionCall, Foreign, Block };

struct Method {
  MethodType type;
  union {
    PrimitiveFn primitive;
    WrenForeignMethodFn foreign;
    ObjClosure* closure;
  } as;
};

struct ObjClass {
  Obj obj;
  ObjClass* superclass;
  int numFields;  // -1 for foreign classes
  Buffer<Method> methods;
  ObjString* name;
  Value attributes;
  WrenForeignMethodFn allocate;  // foreign classes only
  WrenFinalizerFn finalize;
};

struct ObjInstance {
  Obj obj;
  Value fields[];
};

struct ObjForeign {
  Obj obj;
  size_t size;
  WrenFinalizerFn finalize;  // the class's, copied: the class may be freed in the same sweep
  alignas(16) unsigned char data[];
};

struct WrenHandle {
  Value value;
  WrenHandle* prev;
  WrenHandle* next;
  bool released;
};

constexpr int kMaxTempRoots = 16;

// Thrown by WrenReallocate when the allocator gives no memory or the heap limit would be passed. The
// interpreter turns it into the runtime error "Out of memory." and each API function into its failure
// result; it never leaves the library.
struct WrenOutOfMemory {};

// The most call frames a chain of fibers calling each other may hold, so that recursion through new
// fibers is a stack overflow like any other recursion.
constexpr int kMaxFrames = 1 << 20;

// Single objects stay well inside what an allocation can give, so scripts get a runtime error instead of
// exhausting memory in one step.
constexpr size_t kMaxStringBytes = size_t(1) << 30;
constexpr int kMaxListElements = 1 << 27;
constexpr size_t kMaxForeignBytes = size_t(1) << 30;

struct WrenVM {
  ObjClass* boolClass = nullptr;
  ObjClass* classClass = nullptr;
  ObjClass* fiberClass = nullptr;
  ObjClass* fnClass = nullptr;
  ObjClass* listClass = nullptr;
  ObjClass* mapClass = nullptr;
  ObjClass* nullClass = nullptr;
  ObjClass* numClass = nullptr;
  ObjClass* objectClass = nullptr;
  ObjClass* rangeClass = nullptr;
  ObjClass* stringClass = nullptr;

  ObjFiber* fiber = nullptr;
  ObjMap* modules = nullptr;  // module name -> ObjModule; the core module is under null
  ObjModule* lastModule = nullptr;

  size_t bytesAllocated = 0;
  size_t nextGC = 0;
  GcMark markEpoch = GcMark::A;
  WrenHeap heap;
  Obj** gray = nullptr;
  int grayCount = 0;
  int grayCapacity = 0;
  bool grayOverflowed = false;
  ObjString* outOfMemory = nullptr;  // the error of a failed allocation, made up front
  Obj* tempRoots[kMaxTempRoots] = {};
  int numTempRoots = 0;

  WrenHandle* handles = nullptr;
  // Released handles wait here (oldest first) before their memory is reused, so a host that uses a
  // handle after releasing it reads null instead of freed memory.
  WrenHandle* releasedHead = nullptr;
  WrenHandle* releasedTail = nullptr;
  int releasedCount = 0;
  Value* apiStack = nullptr;  // slots of the running foreign call, or of the API between calls

  // Location of the script call that entered the running foreign method.
  ObjFn* foreignCallerFn = nullptr;
  int foreignCallerLine = -1;

  WrenConfiguration config{};
  WrenWriteBytesFn writeBytesFn = nullptr;  // wrenSetWriteBytesFn: takes writeFn's place when set
  WrenErrorBytesFn errorBytesFn = nullptr;  // wrenSetErrorBytesFn: takes errorFn's place when set
  Compiler* compiler = nullptr;
  SymbolTable methodNames;
  bool freeing = false;

  // Host memory that script objects hold (wrenReserveExternalBytes); also counted in bytesAllocated, so it
  // takes part in the collection trigger and the heap limit like the VM's own memory.
  size_t externalBytes = 0;

  // The time budget (wrenSetTimeBudget), armed by each outermost call into the VM. The clock is read when the
  // countdown, stepped at calls and backward jumps, runs out, and after every foreign call; a collection
  // ends the countdown, so the next check reads it.
  double timeBudgetSeconds = 0;
  std::string timeBudgetMessage;
  int64_t deadlineNs = 0;  // on the monotonic clock of the time budget
  int deadlineCountdown = 1;
  bool isDeadlineArmed = false;  // a budget or an interrupt check is in force
  bool isDeadlinePassed = false;  // until the next outermost call: no fiber may catch the error any more
  // The host's interrupt check (wrenSetInterruptCheck), asked at the budget's clock readings at most every
  // kInterruptPollNs; true ends the outermost call like a passed budget, with its own message.
  WrenInterruptFn interruptFn = nullptr;
  std::string interruptMessage;
  int64_t nextInterruptPollNs = 0;
  int64_t nextClockCheckNs = 0;  // the earlier of the two above: before it, a clock reading finds nothing due
  bool isInterrupted = false;
  // Drawn when the VM starts, before any string is made; every Map hashes its number keys under it
  // (HashNum), and every string is hashed under it (WrenHashString).
  uint64_t hashKey = 0;
};

// Whether the host takes the VM's errors (wrenSetErrorBytesFn or errorFn).
inline bool WrenReportsErrors(const WrenVM* vm) {
  return vm->errorBytesFn != nullptr || vm->config.errorFn != nullptr;
}

// Hands an error to the host: [message] is [length] bytes, NUL-terminated after them, given whole to the
// bytes callback when one is set and otherwise to errorFn, whose text ends at a NUL byte.
inline void WrenReportError(WrenVM* vm, WrenErrorType type, const char* module, int line, const char* message,
                            size_t length) {
  if (vm->errorBytesFn != nullptr) {
    vm->errorBytesFn(vm, type, module, line, message, length);
  } else if (vm->config.errorFn != nullptr) {
    vm->config.errorFn(vm, type, module, line, message);
  }
}

// ---- memory (wren_value.cpp)
void* WrenReallocate(WrenVM* vm, void* memory, size_t oldSize, size_t newSize);
// Before the heap grows by [growth] bytes: collects when the next collection is due, and throws
// WrenOutOfMemory when the growth would pass the heap limit even after collecting.
void WrenAccountGrowth(WrenVM* vm, size_t growth);
// The same, for a VM that is not being freed, returning false in place of throwing.
bool WrenMakeRoom(WrenVM* vm, size_t growth);
template <typename T>
T* WrenAllocArray(WrenVM* vm, size_t n) { return static_cast<T*>(WrenReallocate(vm, nullptr, 0, sizeof(T) * n)); }
template <typename T>
void WrenFreeArray(WrenVM* vm, T* p, size_t n) { WrenReallocate(vm, p, sizeof(T) * n, 0); }

template <typename T>
void BufferEnsure(WrenVM* vm, Buffer<T>& b, int needed) {
  if (needed <= b.capacity) return;
  int cap = b.capacity < 8 ? 8 : b.capacity;
  while (cap < needed) cap *= 2;
  b.data = static_cast<T*>(WrenReallocate(vm, b.data, sizeof(T) * static_cast<size_t>(b.capacity),
                                          sizeof(T) * static_cast<size_t>(cap)));
  b.capacity = cap;
}
template <typename T>
void BufferWrite(WrenVM* vm, Buffer<T>& b, T v) {
  if (b.count >= b.capacity) BufferEnsure(vm, b, b.count + 1);
  b.data[b.count++] = v;
}
template <typename T>
void BufferFree(WrenVM* vm, Buffer<T>& b) {
  WrenReallocate(vm, b.data, sizeof(T) * static_cast<size_t>(b.capacity), 0);
  b.data = nullptr;
  b.count = b.capacity = 0;
}

void WrenPushRoot(WrenVM* vm, Obj* obj);
void WrenPopRoot(WrenVM* vm);
void WrenCollect(WrenVM* vm);
void WrenGrayObj(WrenVM* vm, Obj* obj);
void WrenGrayValue(WrenVM* vm, Value v);
// Frees what [obj] owns (arrays, a foreign object's data through its finalizer); the heap frees the object.
void WrenFreeObj(WrenVM* vm, Obj* obj);

// ---- object construction (wren_value.cpp)
ObjClass* WrenNewSingleClass(WrenVM* vm, int numFields, ObjString* name);
ObjClass* WrenNewClass(WrenVM* vm, ObjClass* superclass, int numFields, ObjString* name);
void WrenBindSuperclass(WrenVM* vm, ObjClass* subclass, ObjClass* superclass);
void WrenBindMethod(WrenVM* vm, ObjClass* cls, int symbol, Method method);
ObjClosure* WrenNewClosure(WrenVM* vm, ObjFn* fn);
ObjFiber* WrenNewFiber(WrenVM* vm, ObjClosure* closure);
bool WrenEnsureStack(WrenVM* vm, ObjFiber* fiber, size_t needed);
// Moves the fiber's frames to room for [capacity] of them.
void WrenGrowFrames(WrenVM* vm, ObjFiber* fiber, int capacity);
ObjFn* WrenNewFunction(WrenVM* vm, ObjModule* module, int maxSlots);
void WrenFunctionBindName(WrenVM* vm, ObjFn* fn, const char* name, size_t length);
Value WrenNewInstance(WrenVM* vm, ObjClass* cls);
ObjList* WrenNewList(WrenVM* vm, int numElements);
void WrenListInsert(WrenVM* vm, ObjList* list, Value value, int index);
Value WrenListRemoveAt(WrenVM* vm, ObjList* list, int index);
int WrenListIndexOf(WrenVM* vm, ObjList* list, Value value);
ObjMap* WrenNewMap(WrenVM* vm);
void WrenMapSet(WrenVM* vm, ObjMap* map, Value key, Value value);
void WrenMapClear(WrenVM* vm, ObjMap* map);
Value WrenMapRemoveKey(WrenVM* vm, ObjMap* map, Value key);
ObjModule* WrenNewModule(WrenVM* vm, ObjString* name);
Value WrenNewRange(WrenVM* vm, double from, double to, bool isInclusive);
ObjUpvalue* WrenNewUpvalue(WrenVM* vm, ObjFiber* fiber, Value* value);
ObjForeign* WrenNewForeign(WrenVM* vm, ObjClass* cls, size_t size);

Value WrenNewString(WrenVM* vm, const char* text);
Value WrenNewStringLength(WrenVM* vm, const char* text, size_t length);
Value WrenNewStringFromRange(WrenVM* vm, ObjString* source, int start, uint32_t count, int step);
Value WrenNumToString(WrenVM* vm, double value);
Value WrenStringFromCodePoint(WrenVM* vm, int value);
Value WrenStringFromByte(WrenVM* vm, uint8_t value);
Value WrenStringCodePointAt(WrenVM* vm, ObjString* string, uint32_t index);
uint32_t WrenStringFind(ObjString* haystack, ObjString* needle, uint32_t start);
ObjString* WrenAllocateString(WrenVM* vm, size_t length);
// A 64-bit hash of [length] bytes under [key]; no one who does not know the key can tell which inputs collide.
uint64_t WrenHashBytes(const char* bytes, size_t length, uint64_t key);
// Sets [string]'s hash from its bytes, under its VM's secret key (WrenVM::hashKey).
void WrenHashString(WrenVM* vm, ObjString* string);
inline bool WrenStringEqualsCString(const ObjString* a, const char* b, size_t length) {
  return a->length == length && std::memcmp(a->value, b, length) == 0;
}

inline ObjString* AsString(Value v) { return reinterpret_cast<ObjString*>(AsObj(v)); }
inline ObjClass* AsClass(Value v) { return reinterpret_cast<ObjClass*>(AsObj(v)); }
inline ObjList* AsList(Value v) { return reinterpret_cast<ObjList*>(AsObj(v)); }
inline ObjMap* AsMap(Value v) { return reinterpret_cast<ObjMap*>(AsObj(v)); }
inline ObjRange* AsRange(Value v) { return reinterpret_cast<ObjRange*>(AsObj(v)); }
inline ObjClosure* AsClosure(Value v) { return reinterpret_cast<ObjClosure*>(AsObj(v)); }
inline ObjFiber* AsFiber(Value v) { return reinterpret_cast<ObjFiber*>(AsObj(v)); }
inline ObjFn* AsFn(Value v) { return reinterpret_cast<ObjFn*>(AsObj(v)); }
inline ObjInstance* AsInstance(Value v) { return reinterpret_cast<ObjInstance*>(AsObj(v)); }
inline ObjForeign* AsForeign(Value v) { return reinterpret_cast<ObjForeign*>(AsObj(v)); }
inline ObjModule* AsModule(Value v) { return reinterpret_cast<ObjModule*>(AsObj(v)); }
inline const char* AsCString(Value v) { return AsString(v)->value; }

bool WrenValuesEqual(Value a, Value b);  // identity, but strings and ranges by value
inline bool WrenValuesSame(Value a, Value b) { return a == b; }

inline ObjClass* WrenGetClassInline(WrenVM* vm, Value v) {
  if (IsNum(v)) return vm->numClass;
  if (IsObj(v)) return AsObj(v)->classObj;
  switch (v) {
    case kFalseVal: case kTrueVal: return vm->boolClass;
    case kNullVal: return vm->nullClass;
    default: return vm->nullClass;
  }
}
inline bool WrenIsValueType(Value key) {
  if (!IsObj(key)) return true;
  ObjType t = AsObj(key)->type;
  return t == ObjType::Class || t == ObjType::Range || t == ObjType::String;
}

// Range.iterate(_) for a number iterator: the next value, or false past the end.
inline Value WrenRangeIterate(const ObjRange* range, double iterator) {
  if (range->from == range->to && !range->isInclusive) return kFalseVal;
  if (range->from < range->to) {
    iterator++;
    if (iterator > range->to) return kFalseVal;
  } else {
    iterator--;
    if (iterator < range->to) return kFalseVal;
  }
  if (!range->isInclusive && iterator == range->to) return kFalseVal;
  return NumVal(iterator);
}

// List.iterate(_) for a whole-number iterator: the next index, or false past the end.
inline Value WrenListIterate(const ObjList* list, double index) {
  return (index < 0 || index >= list->elements.count - 1) ? kFalseVal : NumVal(index + 1);
}

// The remainder with the sign of the dividend (C's fmod), computed on integers when both are integral.
inline double WrenNumMod(double x, double y) {
  // 32-bit division is much cheaper than 64-bit, and covers the common case. The sign is copied from x so
  // that -0 % y stays -0.
#if defined(__SSE2__)
  // The SSE conversion gives INT32_MIN for anything out of range, so one round trip checks it all.
  int32_t x32 = _mm_cvttsd_si32(_mm_set_sd(x));
  int32_t y32 = _mm_cvttsd_si32(_mm_set_sd(y));
  if (x32 >= 0 && y32 > 0 && static_cast<double>(x32) == x && static_cast<double>(y32) == y)
    return std::copysign(static_cast<double>(x32 % y32), x);
#else
  if (x >= 0 && x <= 2147483647.0 && y >= 1 && y <= 2147483647.0) {
    auto xi = static_cast<int32_t>(x);
    auto yi = static_cast<int32_t>(y);
    if (static_cast<double>(xi) == x && static_cast<double>(yi) == y)
      return std::copysign(static_cast<double>(xi % yi), x);
  }
#endif
  if (x >= -9007199254740992.0 && x <= 9007199254740992.0 && y >= -9007199254740992.0 &&
      y <= 9007199254740992.0 && y != 0) {
    auto xi = static_cast<int64_t>(x);
    auto yi = static_cast<int64_t>(y);
    if (static_cast<double>(xi) == x && static_cast<double>(yi) == y) {
      int64_t r = xi % yi;
      if (r == 0 && x < 0) return -0.0;
      return static_cast<double>(r);
    }
  }
  return __builtin_fmod(x, y);
}

// ---- map hashing and lookup, inline for the interpreter's fast paths

inline uint32_t HashBits(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

// Both halves of the 128-bit product folded together: every input bit reaches every output bit.
inline uint64_t HashFold(uint64_t a, uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A number's hash under the map's secret key. A plain mix of the bits can be inverted, and a script could
// then compute thousands of keys that share one index slot and make each insert scan all of them; without
// the key, which the VM draws when it starts, no script can tell which keys collide. Runs of consecutive
// keys are found without the hash (MapFindDenseEntry).
inline uint32_t HashNum(double d, uint64_t key) {
  if (d == 0) d = 0;  // 0 and -0 are equal keys
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  uint64_t multiplier = ((key >> 32 | key << 32) ^ 0x9e3779b97f4a7c15ull) | 1;  // secret, odd
  uint64_t h = HashFold(bits ^ key, multiplier);
  return static_cast<uint32_t>(HashFold(h ^ 0xa0761d6478bd642full, 0xe7037ed1a0b428dbull));
}

// A range's hash: both ends and the inclusive flag, all that its equality compares, mixed in turn under the
// map's secret key as a number is. Hashing each end apart and combining the two with a fixed formula would let
// ranges such as i..i, whose ends hash alike, crowd into a few index slots.
inline uint32_t HashRange(double from, double to, bool isInclusive, uint64_t key) {
  if (from == 0) from = 0;  // 0 and -0 are equal ends
  if (to == 0) to = 0;
  uint64_t fromBits;
  uint64_t toBits;
  std::memcpy(&fromBits, &from, sizeof fromBits);
  std::memcpy(&toBits, &to, sizeof toBits);
  uint64_t multiplier = ((key >> 32 | key << 32) ^ 0x9e3779b97f4a7c15ull) | 1;  // secret, odd
  uint64_t h = HashFold(fromBits ^ key, multiplier);
  h = HashFold(h ^ toBits, multiplier);
  h ^= isInclusive ? 0xa0761d6478bd642full : 0x8ebc6af09c88c6e3ull;
  return static_cast<uint32_t>(HashFold(h, 0xe7037ed1a0b428dbull));
}

inline uint32_t HashValue(const ObjMap* m, Value v) {
  if (IsNum(v)) return HashNum(AsNum(v), m->hashKey);
  if (!IsObj(v)) return HashBits(v);
  Obj* o = AsObj(v);
  switch (o->type) {
    case ObjType::String: return reinterpret_cast<ObjString*>(o)->hash;
    case ObjType::Range: {
      auto* r = reinterpret_cast<ObjRange*>(o);
      // A range with a NaN end equals no other range, only itself: hashed by its ends, all such ranges of the
      // same ends would crowd into one run of slots although no two of them are ever the same key.
      if (std::isnan(r->from) || std::isnan(r->to)) break;
      return HashRange(r->from, r->to, r->isInclusive, m->hashKey);
    }
    default: break;
  }
  return HashBits(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o)));
}

inline bool KeysEqual(Value a, Value b) {
  if (a == b) return true;
  if (IsNum(a)) return IsNum(b) && AsNum(a) == AsNum(b);
  return WrenValuesEqual(a, b);
}

// Returns the index slot holding [key], or the slot where it would go (-(slot+1)) when absent.
inline int64_t MapFindSlot(const ObjMap* m, Value key, uint32_t hash) {
  uint32_t mask = m->indexCapacity - 1;
  uint32_t i = hash & mask;
  int64_t firstTomb = -1;
  for (;;) {
    uint32_t e = m->index[i];
    if (e == 0) return -(firstTomb >= 0 ? firstTomb : static_cast<int64_t>(i)) - 1;
    if (e == kMapTombstone) {
      if (firstTomb < 0) firstTomb = i;
    } else if (KeysEqual(m->entries[e - 1].key, key)) {
      return i;
    }
    i = (i + 1) & mask;
  }
}

// An indexed map whose keys happen to be consecutive numbers (0, 1, 2... or 1, 2, 3...) still holds each
// entry at (key - first key), as an array would. Returns that entry when it holds [key]; nullptr sends the
// caller to the index. The entry's own key is checked, so a map of any other shape is only slowed by one
// compare.
inline MapEntry* MapFindDenseEntry(ObjMap* m, Value key) {
  if (!IsNum(key) || m->entryCount == 0 || !IsNum(m->entries[0].key)) return nullptr;
  double offset = AsNum(key) - AsNum(m->entries[0].key);
  if (!(offset >= 0 && offset < static_cast<double>(m->entryCount))) return nullptr;
  MapEntry* entry = &m->entries[static_cast<uint32_t>(offset)];
  return entry->key == key ? entry : nullptr;
}

inline bool MapIsDense(const ObjMap* m) { return m->index == nullptr; }

// Dense mode only: the entry holding the number [k], or nullptr. Numbers compare as numbers (-0 finds 0).
// Holes hold kUndefinedVal, which reads as a NaN and so never equals [k]. A present key is denseBase + p
// exactly, so the subtraction is exact for it; any other [k] (fractional, NaN, infinite, huge) either falls
// outside or lands on an entry whose number differs.
inline MapEntry* MapDenseFind(ObjMap* m, double k) {
  double offset = k - m->denseBase;
#if defined(__SSE2__)
  // The SSE conversion gives INT32_MIN for NaN and anything out of range. Any position inside the entries is
  // safe to look at: the key compare below rejects every offset that was not exact.
  auto position = static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(offset)));
  if (position >= m->entryCount) return nullptr;
#else
  if (!(offset >= 0 && offset < static_cast<double>(m->entryCount))) return nullptr;
  auto position = static_cast<uint32_t>(offset);
#endif
  MapEntry* entry = &m->entries[position];
  return AsNum(entry->key) == k ? entry : nullptr;
}

// The interpreter's fast path for map[k] with a number key. Returns false when [m] is not in dense mode:
// the caller must then use WrenMapGet. Otherwise returns true and sets *out to the value, or to
// kUndefinedVal when the key is absent (a miss in dense mode is final). Never allocates, never collects.
inline bool WrenMapGetDense(ObjMap* m, double k, Value* out) {
  if (!MapIsDense(m)) return false;
  MapEntry* entry = MapDenseFind(m, k);
  *out = entry ? entry->value : kUndefinedVal;
  return true;
}

// The interpreter's fast path for map[k] = value with a number key [key] == k on a non-empty dense map:
// updates a present key, or appends the next one when the entries have room. Never allocates; false sends
// the caller to WrenMapSet.
inline bool WrenMapSetDense(ObjMap* m, double k, Value key, Value value) {
  if (!MapIsDense(m) || m->entryCount == 0) return false;
  uint32_t n = m->entryCount;
  if (k == m->denseBase + n) {
    if (n == m->entryCapacity || k >= 9007199254740992.0) return false;
    m->entries[n] = MapEntry{key, value};
    m->entryCount = n + 1;
    m->count++;
    return true;
  }
  MapEntry* entry = MapDenseFind(m, k);
  if (entry == nullptr) return false;
  entry->value = value;
  return true;
}

// Leaves a hole where [entry] was and drops the holes at the end of the entries. The caller resets a map
// whose count reaches 0.
inline void MapRemoveEntry(ObjMap* m, MapEntry* entry) {
  entry->key = kUndefinedVal;
  entry->value = kNullVal;
  m->count--;
  if (m->count == 0) return;
  while (m->entries[m->entryCount - 1].key == kUndefinedVal) m->entryCount--;  // a live entry remains
}

// The interpreter's fast path for map.remove(k) with a number key on a dense map that keeps at least one
// entry (emptying a map resets it: WrenMapRemoveKey does that). Sets *removed to the value, or null when k
// is absent. Never allocates; false sends the caller to WrenMapRemoveKey.
inline bool WrenMapRemoveDense(ObjMap* m, double k, Value* removed) {
  if (!MapIsDense(m) || m->count <= 1) return false;
  MapEntry* entry = MapDenseFind(m, k);
  *removed = entry ? entry->value : kNullVal;
  if (entry) MapRemoveEntry(m, entry);
  return true;
}

// The value stored under [key], or kUndefinedVal when absent.
inline Value WrenMapGet(ObjMap* m, Value key) {
  if (MapIsDense(m)) {
    Value value = kUndefinedVal;  // a dense map holds number keys only
    if (IsNum(key)) WrenMapGetDense(m, AsNum(key), &value);
    return value;
  }
  if (MapEntry* dense = MapFindDenseEntry(m, key)) return dense->value;
  int64_t slot = MapFindSlot(m, key, HashValue(m, key));
  if (slot < 0) return kUndefinedVal;
  return m->entries[m->index[slot] - 1].value;
}

// The index slots that finding every key of [m] once looks at (wrenGetMapProbeCount).
size_t WrenMapProbeCount(const ObjMap* m);

// Formats a message: "$" takes a const char*, "@" a string Value.
Value WrenStringFormat(WrenVM* vm, const char* format, ...);

// ---- VM (wren_vm.cpp)
ObjModule* WrenGetModule(WrenVM* vm, Value name);
Value WrenFindVariable(WrenVM* vm, ObjModule* module, const char* name);
// Declares a variable that is used before its definition; the value holds the line of first use.
int WrenDeclareVariable(WrenVM* vm, ObjModule* module, const char* name, size_t length, int line);
// Returns the symbol, -1 if already defined, -2 when there are too many variables, -3 when a lowercase
// name was used before this definition (*line then holds the line of first use).
int WrenDefineVariable(WrenVM* vm, ObjModule* module, const char* name, size_t length, Value value,
                       int* line);
Value WrenImportModule(WrenVM* vm, Value name);
void WrenRuntimeErrorString(WrenVM* vm, const char* message);
inline bool WrenHasError(ObjFiber* f) { return f->error != kNullVal; }
int WrenFnLine(ObjFn* fn, const uint8_t* ip);

// ---- compiler (wren_compiler.cpp)
ObjFn* WrenCompile(WrenVM* vm, ObjModule* module, const char* source, bool isExpression, bool printErrors);
void WrenMarkCompiler(WrenVM* vm, Compiler* compiler);
void WrenBindMethodCode(ObjClass* classObj, ObjFn* fn);
int WrenSignatureSymbol(WrenVM* vm, const char* signature, size_t length);

// ---- core (wren_core.cpp)
void WrenInitializeCore(WrenVM* vm);
extern const char* const kWrenCoreSource;

// Debug formatting used by errors.
Value WrenClassName(WrenVM* vm, ObjClass* cls);
