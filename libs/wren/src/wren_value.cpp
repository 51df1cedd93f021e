// Objects, strings, lists, maps and the garbage collector.
#include "wren_value.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

// ---------------------------------------------------------------- memory and GC

void* WrenReallocate(WrenVM* vm, void* memory, size_t oldSize, size_t newSize) {
  if (newSize == 0) {
    vm->bytesAllocated -= oldSize;
    if (memory) vm->config.reallocateFn(memory, 0, vm->config.userData);
    return nullptr;
  }
  if (newSize > oldSize) WrenAccountGrowth(vm, newSize - oldSize);
  void* result = vm->config.reallocateFn(memory, newSize, vm->config.userData);
  if (!result) throw WrenOutOfMemory{};
  vm->bytesAllocated = vm->bytesAllocated + newSize - oldSize;
  return result;
}

bool WrenMakeRoom(WrenVM* vm, size_t growth) {
#ifdef WREN_GC_STRESS
  WrenCollect(vm);
#else
  if (vm->bytesAllocated + growth > vm->nextGC) WrenCollect(vm);
#endif
  size_t limit = vm->config.maxHeapSize;
  auto fits = [&] { return limit == 0 || growth <= limit - std::min(limit, vm->bytesAllocated); };
  if (fits()) return true;
#ifndef WREN_GC_STRESS
  WrenCollect(vm);  // the limit counts live memory only
#endif
  // The empty pages kept for the allocations to come give way to this one.
  if (!fits()) WrenHeapReleaseEmptyPages(vm, 0);
  return fits();
}

void WrenAccountGrowth(WrenVM* vm, size_t growth) {
  if (vm->freeing) return;
  if (!WrenMakeRoom(vm, growth)) throw WrenOutOfMemory{};
}

void WrenPushRoot(WrenVM* vm, Obj* obj) {
  if (vm->numTempRoots >= kMaxTempRoots) std::abort();
  vm->tempRoots[vm->numTempRoots++] = obj;
}
void WrenPopRoot(WrenVM* vm) { vm->numTempRoots--; }

static void PushGray(WrenVM* vm, Obj* obj) {
  if (vm->grayCount >= vm->grayCapacity) {
    int cap = vm->grayCapacity < 64 ? 64 : vm->grayCapacity * 2;
    void* p = vm->config.reallocateFn(vm->gray, sizeof(Obj*) * static_cast<size_t>(cap), vm->config.userData);
    if (!p) {
      // Out of memory: the object stays marked but unscanned, and the collector rescans the heap for it.
      vm->grayOverflowed = true;
      return;
    }
    vm->gray = static_cast<Obj**>(p);
    vm->grayCapacity = cap;
  }
  vm->gray[vm->grayCount++] = obj;
}

// Strings and ranges refer to nothing but their class, which the core module keeps alive: marking them is
// enough, without a visit from the gray stack.
static inline void Gray(WrenVM* vm, Obj* obj) {
  if (obj == nullptr || obj->mark == vm->markEpoch) return;
  obj->mark = vm->markEpoch;
  if (obj->type == ObjType::String || obj->type == ObjType::Range) return;
  if (vm->grayCount < vm->grayCapacity) {
    vm->gray[vm->grayCount++] = obj;
    return;
  }
  PushGray(vm, obj);
}

static inline void GrayVal(WrenVM* vm, Value v) {
  if (IsObj(v)) Gray(vm, AsObj(v));
}

void WrenGrayObj(WrenVM* vm, Obj* obj) { Gray(vm, obj); }

void WrenGrayValue(WrenVM* vm, Value v) { GrayVal(vm, v); }

// Marking a big list or map touches objects all over the heap: ask for each one's header a few elements
// ahead, so that the cache misses overlap.
constexpr int kPrefetchAhead = 8;
static inline void PrefetchVal(Value v) {
  if (IsObj(v)) __builtin_prefetch(AsObj(v), 1);
}

static void GrayBuffer(WrenVM* vm, Buffer<Value>& b) {
  int i = 0;
  for (; i + kPrefetchAhead < b.count; i++) {
    PrefetchVal(b.data[i + kPrefetchAhead]);
    GrayVal(vm, b.data[i]);
  }
  for (; i < b.count; i++) GrayVal(vm, b.data[i]);
}

// Marks what `obj` refers to. One switch over the object types.
static void Blacken(WrenVM* vm, Obj* obj) {
  Gray(vm, reinterpret_cast<Obj*>(obj->classObj));
  switch (obj->type) {
    case ObjType::Class: {
      auto* c = reinterpret_cast<ObjClass*>(obj);
      Gray(vm, reinterpret_cast<Obj*>(c->superclass));
      for (int i = 0; i < c->methods.count; i++)
        if (c->methods.data[i].type == MethodType::Block) Gray(vm, &c->methods.data[i].as.closure->obj);
      Gray(vm, reinterpret_cast<Obj*>(c->name));
      GrayVal(vm, c->attributes);
      break;
    }
    case ObjType::Closure: {
      auto* c = reinterpret_cast<ObjClosure*>(obj);
      Gray(vm, &c->fn->obj);
      for (int i = 0; i < c->fn->numUpvalues; i++) Gray(vm, reinterpret_cast<Obj*>(c->upvalues[i]));
      break;
    }
    case ObjType::Fiber: {
      auto* f = reinterpret_cast<ObjFiber*>(obj);
      for (int i = 0; i < f->numFrames; i++) Gray(vm, &f->frames[i].closure->obj);
      for (Value* v = f->stack; v < f->stackTop; v++) GrayVal(vm, *v);
      for (ObjUpvalue* u = f->openUpvalues; u; u = u->next) Gray(vm, &u->obj);
      Gray(vm, reinterpret_cast<Obj*>(f->caller));
      Gray(vm, reinterpret_cast<Obj*>(f->callee));
      GrayVal(vm, f->error);
      break;
    }
    case ObjType::Fn: {
      auto* fn = reinterpret_cast<ObjFn*>(obj);
      GrayBuffer(vm, fn->constants);
      Gray(vm, reinterpret_cast<Obj*>(fn->module));
      break;
    }
    case ObjType::Instance: {
      auto* inst = reinterpret_cast<ObjInstance*>(obj);
      for (int i = 0; i < obj->classObj->numFields; i++) GrayVal(vm, inst->fields[i]);
      break;
    }
    case ObjType::List: GrayBuffer(vm, reinterpret_cast<ObjList*>(obj)->elements); break;
    case ObjType::Map: {
      auto* m = reinterpret_cast<ObjMap*>(obj);
      for (uint32_t i = 0; i < m->entryCount; i++) {
        if (i + kPrefetchAhead < m->entryCount) {
          PrefetchVal(m->entries[i + kPrefetchAhead].key);
          PrefetchVal(m->entries[i + kPrefetchAhead].value);
        }
        GrayVal(vm, m->entries[i].key);
        GrayVal(vm, m->entries[i].value);
      }
      break;
    }
    case ObjType::Module: {
      auto* m = reinterpret_cast<ObjModule*>(obj);
      GrayBuffer(vm, m->variables);
      Gray(vm, reinterpret_cast<Obj*>(m->name));
      break;
    }
    case ObjType::Upvalue: {
      auto* u = reinterpret_cast<ObjUpvalue*>(obj);
      GrayVal(vm, u->closed);
      Gray(vm, reinterpret_cast<Obj*>(u->fiber));
      break;
    }
    case ObjType::Foreign:
    case ObjType::Range:
    case ObjType::String: break;
  }
}

// A new fiber's first frames, and its stack when small, share its cell: a program may hold many small
// fibers, and each then costs one allocation. Both move to memory of their own when they grow.
constexpr int kInlineFrames = 4;
static CallFrame* InlineFrames(ObjFiber* f) {
  return reinterpret_cast<CallFrame*>(reinterpret_cast<char*>(f) + sizeof(ObjFiber));
}
static Value* InlineStack(ObjFiber* f) { return reinterpret_cast<Value*>(InlineFrames(f) + kInlineFrames); }

void WrenFreeObj(WrenVM* vm, Obj* obj) {
  switch (obj->type) {
    case ObjType::Class: BufferFree(vm, reinterpret_cast<ObjClass*>(obj)->methods); break;
    case ObjType::Fiber: {
      auto* f = reinterpret_cast<ObjFiber*>(obj);
      if (f->stack != InlineStack(f)) WrenFreeArray(vm, f->stack, static_cast<size_t>(f->stackCapacity));
      if (f->frames != InlineFrames(f)) WrenFreeArray(vm, f->frames, static_cast<size_t>(f->frameCapacity));
      break;
    }
    case ObjType::Fn: {
      auto* fn = reinterpret_cast<ObjFn*>(obj);
      BufferFree(vm, fn->code);
      BufferFree(vm, fn->constants);
      if (fn->debug) {
        if (fn->debug->name) WrenFreeArray(vm, fn->debug->name, std::strlen(fn->debug->name) + 1);
        BufferFree(vm, fn->debug->lines);
        WrenFreeArray(vm, fn->debug, 1);
      }
      break;
    }
    case ObjType::Foreign: {
      auto* f = reinterpret_cast<ObjForeign*>(obj);
      if (f->finalize) f->finalize(f->data);
      break;
    }
    case ObjType::List: BufferFree(vm, reinterpret_cast<ObjList*>(obj)->elements); break;
    case ObjType::Map: {
      auto* m = reinterpret_cast<ObjMap*>(obj);
      WrenFreeArray(vm, m->entries, m->entryCapacity);
      WrenFreeArray(vm, m->index, m->indexCapacity);
      break;
    }
    case ObjType::Module: {
      auto* m = reinterpret_cast<ObjModule*>(obj);
      BufferFree(vm, m->variables);
      delete m->variableNames;
      break;
    }
    default: break;
  }
}

void WrenCollect(WrenVM* vm) {
  vm->markEpoch = vm->markEpoch == GcMark::A ? GcMark::B : GcMark::A;
  vm->grayCount = 0;
  WrenGrayObj(vm, reinterpret_cast<Obj*>(vm->modules));
  WrenGrayObj(vm, reinterpret_cast<Obj*>(vm->outOfMemory));
  for (int i = 0; i < vm->numTempRoots; i++) WrenGrayObj(vm, vm->tempRoots[i]);
  WrenGrayObj(vm, reinterpret_cast<Obj*>(vm->fiber));
  for (WrenHandle* h = vm->handles; h; h = h->next) WrenGrayValue(vm, h->value);
  if (vm->compiler) WrenMarkCompiler(vm, vm->compiler);
  WrenGrayObj(vm, reinterpret_cast<Obj*>(vm->lastModule));
  WrenGrayObj(vm, reinterpret_cast<Obj*>(vm->foreignCallerFn));
  while (vm->grayCount > 0) Blacken(vm, vm->gray[--vm->grayCount]);
  // When the gray stack could not grow, some marked objects were never scanned: scan every marked object
  // again until a pass completes without losing any.
  while (vm->grayOverflowed) {
    vm->grayOverflowed = false;
    WrenHeapForEach(vm, [](WrenVM* v, Obj* o, void*) {
      if (o->mark != v->markEpoch) return;
      Blacken(v, o);
      while (v->grayCount > 0) Blacken(v, v->gray[--v->grayCount]);
    }, nullptr);
  }
  size_t unused = WrenHeapSweep(vm);
  // A collection of a big heap takes long: the next check of the time budget reads the clock.
  vm->deadlineCountdown = 1;
  // The next collection comes once the heap in use has grown by the growth percentage of the live objects,
  // beyond the free cells of its pages that allocation fills first. Empty pages are kept for that growth,
  // as far as it goes, rather than given back and asked for again.
  size_t inUse = vm->bytesAllocated - WrenHeapEmptyPageBytes(vm);
  size_t growth = (inUse - unused) * static_cast<size_t>(vm->config.heapGrowthPercent) / 100;
  WrenHeapReleaseEmptyPages(vm, growth);
  vm->nextGC = std::max(vm->config.minHeapSize, inUse + growth);
}

template <typename T>
static T* AllocObj(WrenVM* vm, ObjType type, ObjClass* cls, size_t extra = 0) {
  auto* o = static_cast<T*>(WrenHeapAllocate(vm, sizeof(T) + extra));
  Obj* obj = reinterpret_cast<Obj*>(o);
  obj->type = type;
  obj->mark = GcMark::None;
  obj->classObj = cls;
  return o;
}

// ---------------------------------------------------------------- classes

ObjClass* WrenNewSingleClass(WrenVM* vm, int numFields, ObjString* name) {
  auto* c = AllocObj<ObjClass>(vm, ObjType::Class, nullptr);
  c->superclass = nullptr;
  c->numFields = numFields;
  c->methods = Buffer<Method>{};
  c->name = name;
  c->attributes = kNullVal;
  c->allocate = nullptr;
  c->finalize = nullptr;
  return c;
}

void WrenBindSuperclass(WrenVM* vm, ObjClass* subclass, ObjClass* superclass) {
  subclass->superclass = superclass;
  if (subclass->numFields != -1) subclass->numFields += superclass->numFields;
  for (int i = 0; i < superclass->methods.count; i++) WrenBindMethod(vm, subclass, i, superclass->methods.data[i]);
}

ObjClass* WrenNewClass(WrenVM* vm, ObjClass* superclass, int numFields, ObjString* name) {
  Value metaName = WrenStringFormat(vm, "@ metaclass", ObjVal(name));
  WrenPushRoot(vm, AsObj(metaName));
  ObjClass* meta = WrenNewSingleClass(vm, 0, AsString(metaName));
  meta->obj.classObj = vm->classClass;
  WrenPopRoot(vm);
  WrenPushRoot(vm, &meta->obj);
  WrenBindSuperclass(vm, meta, vm->classClass);
  ObjClass* cls = WrenNewSingleClass(vm, numFields, name);
  WrenPushRoot(vm, &cls->obj);
  cls->obj.classObj = meta;
  WrenBindSuperclass(vm, cls, superclass);
  WrenPopRoot(vm);
  WrenPopRoot(vm);
  return cls;
}

void WrenBindMethod(WrenVM* vm, ObjClass* cls, int symbol, Method method) {
  if (symbol >= cls->methods.count) {
    BufferEnsure(vm, cls->methods, symbol + 1);
    for (int i = cls->methods.count; i <= symbol; i++) cls->methods.data[i].type = MethodType::None;
    cls->methods.count = symbol + 1;
  }
  cls->methods.data[symbol] = method;
}

// ---------------------------------------------------------------- functions, fibers

ObjClosure* WrenNewClosure(WrenVM* vm, ObjFn* fn) {
  auto* c = AllocObj<ObjClosure>(vm, ObjType::Closure, vm->fnClass,
                                 sizeof(ObjUpvalue*) * static_cast<size_t>(fn->numUpvalues));
  c->fn = fn;
  for (int i = 0; i < fn->numUpvalues; i++) c->upvalues[i] = nullptr;
  return c;
}

ObjFiber* WrenNewFiber(WrenVM* vm, ObjClosure* closure) {
  // The stack starts just big enough for the function, rounded up to a power of two as it grows by doubling.
  int stackCapacity = 16;
  if (closure) {
    stackCapacity = 1;
    while (stackCapacity < closure->fn->maxSlots + 1) stackCapacity *= 2;
  }
  size_t cellBytes = sizeof(ObjFiber) + sizeof(CallFrame) * kInlineFrames;
  size_t stackBytes = sizeof(Value) * static_cast<size_t>(stackCapacity);
  bool stackInline = cellBytes + stackBytes <= kMaxCellBytes;
  if (stackInline) cellBytes += stackBytes;
  ObjFiber* f = AllocObj<ObjFiber>(vm, ObjType::Fiber, vm->fiberClass, cellBytes - sizeof(ObjFiber));
  f->stack = nullptr;
  f->stackTop = nullptr;
  f->stackCapacity = 0;
  f->frames = InlineFrames(f);
  f->frameCapacity = kInlineFrames;
  f->numFrames = 0;
  f->openUpvalues = nullptr;
  f->caller = nullptr;
  f->callee = nullptr;
  f->callerFrames = 0;
  f->error = kNullVal;
  f->state = FiberState::Other;
  f->waitingForNestedCall = false;
  if (stackInline) {
    f->stack = InlineStack(f);
  } else {
    WrenPushRoot(vm, &f->obj);
    f->stack = WrenAllocArray<Value>(vm, static_cast<size_t>(stackCapacity));
    WrenPopRoot(vm);
  }
  f->stackTop = f->stack;
  f->stackCapacity = stackCapacity;
  if (closure) {
    *f->stackTop++ = ObjVal(closure);
    f->frames[0].closure = closure;
    f->frames[0].ip = closure->fn->code.data;
    f->frames[0].stackStart = f->stack;
    f->numFrames = 1;
  }
  return f;
}

void WrenGrowFrames(WrenVM* vm, ObjFiber* fiber, int capacity) {
  size_t oldBytes = sizeof(CallFrame) * static_cast<size_t>(fiber->frameCapacity);
  size_t newBytes = sizeof(CallFrame) * static_cast<size_t>(capacity);
  if (fiber->frames == InlineFrames(fiber)) {
    auto* frames = static_cast<CallFrame*>(WrenReallocate(vm, nullptr, 0, newBytes));
    std::memcpy(frames, fiber->frames, oldBytes);
    fiber->frames = frames;
  } else {
    fiber->frames = static_cast<CallFrame*>(WrenReallocate(vm, fiber->frames, oldBytes, newBytes));
  }
  fiber->frameCapacity = capacity;
}

// Grows the fiber's stack to hold [needed] values, fixing every pointer into it. Returns false when the
// stack would exceed the limit.
constexpr size_t kMaxStackValues = size_t(1) << 24;
bool WrenEnsureStack(WrenVM* vm, ObjFiber* fiber, size_t needed) {
  if (needed <= static_cast<size_t>(fiber->stackCapacity)) return true;
  if (needed > kMaxStackValues) return false;
  size_t cap = static_cast<size_t>(fiber->stackCapacity);
  while (cap < needed) cap *= 2;
  Value* old = fiber->stack;
  size_t oldBytes = sizeof(Value) * static_cast<size_t>(fiber->stackCapacity);
  Value* stack;
  if (old == InlineStack(fiber)) {
    stack = static_cast<Value*>(WrenReallocate(vm, nullptr, 0, sizeof(Value) * cap));
    std::memcpy(stack, old, oldBytes);
  } else {
    stack = static_cast<Value*>(WrenReallocate(vm, old, oldBytes, sizeof(Value) * cap));
  }
  fiber->stack = stack;
  fiber->stackCapacity = static_cast<int>(cap);
  if (stack != old) {
    if (vm->apiStack >= old && vm->apiStack <= fiber->stackTop) vm->apiStack = stack + (vm->apiStack - old);
    for (int i = 0; i < fiber->numFrames; i++)
      fiber->frames[i].stackStart = stack + (fiber->frames[i].stackStart - old);
    for (ObjUpvalue* u = fiber->openUpvalues; u; u = u->next) u->value = stack + (u->value - old);
    fiber->stackTop = stack + (fiber->stackTop - old);
  }
  return true;
}

// Objects that own arrays are made first and rooted while their arrays are allocated, so an allocation
// that fails leaves nothing behind that the collector cannot free.
ObjFn* WrenNewFunction(WrenVM* vm, ObjModule* module, int maxSlots) {
  ObjFn* fn = AllocObj<ObjFn>(vm, ObjType::Fn, vm->fnClass);
  fn->code = Buffer<uint8_t>{};
  fn->constants = Buffer<Value>{};
  fn->module = module;
  fn->maxSlots = maxSlots;
  fn->numUpvalues = 0;
  fn->arity = 0;
  fn->debug = nullptr;
  WrenPushRoot(vm, &fn->obj);
  auto* debug = WrenAllocArray<FnDebug>(vm, 1);
  WrenPopRoot(vm);
  debug->name = nullptr;
  debug->lines = Buffer<int>{};
  fn->debug = debug;
  return fn;
}

void WrenFunctionBindName(WrenVM* vm, ObjFn* fn, const char* name, size_t length) {
  char* n = WrenAllocArray<char>(vm, length + 1);
  std::memcpy(n, name, length);
  n[length] = '\0';
  if (fn->debug->name) WrenFreeArray(vm, fn->debug->name, std::strlen(fn->debug->name) + 1);
  fn->debug->name = n;
}

Value WrenNewInstance(WrenVM* vm, ObjClass* cls) {
  auto* inst = AllocObj<ObjInstance>(vm, ObjType::Instance, cls, sizeof(Value) * static_cast<size_t>(cls->numFields));
  for (int i = 0; i < cls->numFields; i++) inst->fields[i] = kNullVal;
  return ObjVal(inst);
}

ObjForeign* WrenNewForeign(WrenVM* vm, ObjClass* cls, size_t size) {
  auto* f = AllocObj<ObjForeign>(vm, ObjType::Foreign, cls, size);
  f->size = size;
  f->finalize = cls->finalize;
  std::memset(f->data, 0, size);
  return f;
}

ObjModule* WrenNewModule(WrenVM* vm, ObjString* name) {
  auto* m = AllocObj<ObjModule>(vm, ObjType::Module, nullptr);
  m->variables = Buffer<Value>{};
  m->variableNames = new SymbolTable();
  m->name = name;
  m->isBuiltin = false;
  return m;
}

Value WrenNewRange(WrenVM* vm, double from, double to, bool isInclusive) {
  auto* r = AllocObj<ObjRange>(vm, ObjType::Range, vm->rangeClass);
  r->from = from;
  r->to = to;
  r->isInclusive = isInclusive;
  return ObjVal(r);
}

ObjUpvalue* WrenNewUpvalue(WrenVM* vm, ObjFiber* fiber, Value* value) {
  auto* u = AllocObj<ObjUpvalue>(vm, ObjType::Upvalue, nullptr);
  u->value = value;
  u->closed = kNullVal;
  u->next = nullptr;
  u->fiber = fiber;
  return u;
}

// ---------------------------------------------------------------- lists

ObjList* WrenNewList(WrenVM* vm, int numElements) {
  auto* l = AllocObj<ObjList>(vm, ObjType::List, vm->listClass);
  l->elements = Buffer<Value>{};
  if (numElements > 0) {
    WrenPushRoot(vm, &l->obj);
    l->elements.data = WrenAllocArray<Value>(vm, static_cast<size_t>(numElements));
    WrenPopRoot(vm);
    // The caller fills the elements before anything else can allocate.
    l->elements.count = numElements;
    l->elements.capacity = numElements;
  }
  return l;
}

void WrenListInsert(WrenVM* vm, ObjList* list, Value value, int index) {
  if (IsObj(value)) WrenPushRoot(vm, AsObj(value));
  BufferWrite(vm, list->elements, kNullVal);
  if (IsObj(value)) WrenPopRoot(vm);
  Value* d = list->elements.data;
  std::memmove(d + index + 1, d + index, sizeof(Value) * static_cast<size_t>(list->elements.count - 1 - index));
  d[index] = value;
}

Value WrenListRemoveAt(WrenVM* vm, ObjList* list, int index) {
  Value removed = list->elements.data[index];
  Value* d = list->elements.data;
  std::memmove(d + index, d + index + 1, sizeof(Value) * static_cast<size_t>(list->elements.count - index - 1));
  list->elements.count--;
  if (list->elements.capacity > 16 && list->elements.count < list->elements.capacity / 4) {
    int cap = list->elements.capacity / 2;
    list->elements.data = static_cast<Value*>(WrenReallocate(vm, d, sizeof(Value) * static_cast<size_t>(list->elements.capacity),
                                                             sizeof(Value) * static_cast<size_t>(cap)));
    list->elements.capacity = cap;
  }
  return removed;
}

int WrenListIndexOf(WrenVM*, ObjList* list, Value value) {
  for (int i = 0; i < list->elements.count; i++)
    if (WrenValuesEqual(list->elements.data[i], value)) return i;
  return -1;
}

// ---------------------------------------------------------------- equality and hashing

bool WrenValuesEqual(Value a, Value b) {
  if (a == b) return true;
  if (IsNum(a) && IsNum(b)) return AsNum(a) == AsNum(b);
  if (!IsObj(a) || !IsObj(b)) return false;
  Obj* oa = AsObj(a);
  Obj* ob = AsObj(b);
  if (oa->type != ob->type) return false;
  if (oa->type == ObjType::String) {
    auto* sa = reinterpret_cast<ObjString*>(oa);
    auto* sb = reinterpret_cast<ObjString*>(ob);
    return sa->length == sb->length && sa->hash == sb->hash && std::memcmp(sa->value, sb->value, sa->length) == 0;
  }
  if (oa->type == ObjType::Range) {
    auto* ra = reinterpret_cast<ObjRange*>(oa);
    auto* rb = reinterpret_cast<ObjRange*>(ob);
    return ra->from == rb->from && ra->to == rb->to && ra->isInclusive == rb->isInclusive;
  }
  return false;
}

// ---------------------------------------------------------------- maps

ObjMap* WrenNewMap(WrenVM* vm) {
  auto* m = AllocObj<ObjMap>(vm, ObjType::Map, vm->mapClass);
  m->entries = nullptr;
  m->entryCount = m->entryCapacity = m->count = 0;
  m->index = nullptr;
  m->indexCapacity = m->indexUsed = 0;
  m->denseBase = 0;
  m->hashKey = vm->hashKey;
  return m;
}

// The first key of a dense map: an integer small enough that base + position stays exact (appends stop at
// 2^53).
static bool MapIsDenseBase(double k) {
  return k >= -4503599627370496.0 && k <= 4503599627370496.0 && std::trunc(k) == k;  // |k| <= 2^52
}

// The smallest index (a power of two, at least 8) that holds [count] entries at most half full.
static uint32_t MapIndexCapacityFor(uint32_t count) {
  uint64_t cap = 8;
  while (uint64_t(count) * 2 > cap) cap *= 2;
  return static_cast<uint32_t>(cap);
}

// Drops the holes left by removals, keeping the insertion order. Positions change, so it is for indexed
// maps (whose index is rebuilt after) only.
static void MapCompact(ObjMap* m) {
  uint32_t j = 0;
  for (uint32_t i = 0; i < m->entryCount; i++)
    if (m->entries[i].key != kUndefinedVal) m->entries[j++] = m->entries[i];
  m->entryCount = j;
}

// Compacts the entries and builds the index afresh with [indexCapacity] slots (a power of two, at least 8).
// May collect: the caller keeps any key or value not yet stored reachable.
static void MapRebuildIndex(WrenVM* vm, ObjMap* m, uint32_t indexCapacity) {
  MapCompact(m);
  if (indexCapacity != m->indexCapacity) {
    uint32_t* idx = WrenAllocArray<uint32_t>(vm, indexCapacity);
    WrenFreeArray(vm, m->index, m->indexCapacity);
    m->index = idx;
    m->indexCapacity = indexCapacity;
  }
  std::memset(m->index, 0, sizeof(uint32_t) * indexCapacity);
  uint32_t mask = indexCapacity - 1;
  for (uint32_t e = 0; e < m->entryCount; e++) {
    uint32_t i = HashValue(m, m->entries[e].key) & mask;
    while (m->index[i] != 0) i = (i + 1) & mask;
    m->index[i] = e + 1;
  }
  m->indexUsed = m->entryCount;
}

size_t WrenMapProbeCount(const ObjMap* m) {
  if (MapIsDense(m)) return m->count;
  size_t probes = 0;
  uint32_t mask = m->indexCapacity - 1;
  for (uint32_t i = 0; i < m->indexCapacity; i++) {
    uint32_t e = m->index[i];
    if (e == 0 || e == kMapTombstone) continue;
    uint32_t home = HashValue(m, m->entries[e - 1].key) & mask;
    probes += ((i - home) & mask) + 1;
  }
  return probes;
}

// Back to an empty dense map; the entry array is kept for reuse.
static void MapResetEmpty(WrenVM* vm, ObjMap* m) {
  WrenFreeArray(vm, m->index, m->indexCapacity);
  m->index = nullptr;
  m->indexCapacity = m->indexUsed = 0;
  m->entryCount = m->count = 0;
  m->denseBase = 0;
}

static void MapGrowEntries(WrenVM* vm, ObjMap* m) {
  uint32_t cap = m->entryCapacity < 8 ? 8 : m->entryCapacity * 2;
  m->entries = static_cast<MapEntry*>(
      WrenReallocate(vm, m->entries, sizeof(MapEntry) * m->entryCapacity, sizeof(MapEntry) * cap));
  m->entryCapacity = cap;
}

// Dense mode: stores [key] when the map keeps its shape (an update, or an append of the next number).
// Returns false, having changed nothing, when the key does not fit and the map must become indexed.
static bool MapDenseSet(WrenVM* vm, ObjMap* m, Value key, Value value) {
  if (!IsNum(key)) return false;
  double k = AsNum(key);
  // A present key, or the next one while there is room.
  if (WrenMapSetDense(m, k, key, value)) return true;
  if (m->entryCount == 0) {
    if (!MapIsDenseBase(k)) return false;
    m->denseBase = k;
  } else if (k != m->denseBase + m->entryCount || k >= 9007199254740992.0) {
    // A gap, a key before the base, a fraction, or a removed key coming back: the last would have to move
    // to the end of the iteration order, which the dense shape cannot express. Keys from 2^53 on are not
    // all representable, so positions could no longer be derived from them.
    return false;
  }
  if (m->entryCount == m->entryCapacity) {
    uint32_t holes = m->entryCount - m->count;
    if (holes > 0 && holes * 2 >= m->entryCount) {
      // Mostly holes: a map used as a queue leaves them at the front. Drop those instead of growing, so the
      // array stays bounded by the live entries. Scattered holes need the index's compaction instead.
      uint32_t leading = 0;
      while (m->entries[leading].key == kUndefinedVal) leading++;
      if (leading * 2 < holes) return false;
      std::memmove(m->entries, m->entries + leading, sizeof(MapEntry) * (m->entryCount - leading));
      m->entryCount -= leading;
      m->denseBase += leading;
    } else {
      // Growing may collect; the value is not stored yet (the key is a number).
      bool rooted = IsObj(value);
      if (rooted) WrenPushRoot(vm, AsObj(value));
      MapGrowEntries(vm, m);
      if (rooted) WrenPopRoot(vm);
    }
  }
  m->entries[m->entryCount++] = MapEntry{key, value};
  m->count++;
  return true;
}

void WrenMapSet(WrenVM* vm, ObjMap* m, Value key, Value value) {
  uint32_t hash;
  if (MapIsDense(m)) {
    if (MapDenseSet(vm, m, key, value)) return;
    // Leave dense mode for good (until emptied): index the entries, then insert as any indexed map does.
    bool rootedKey = IsObj(key), rootedValue = IsObj(value);
    if (rootedKey) WrenPushRoot(vm, AsObj(key));
    if (rootedValue) WrenPushRoot(vm, AsObj(value));
    MapRebuildIndex(vm, m, MapIndexCapacityFor(m->count + 1));
    if (rootedValue) WrenPopRoot(vm);
    if (rootedKey) WrenPopRoot(vm);
    hash = HashValue(m, key);
  } else {
    if (MapEntry* dense = MapFindDenseEntry(m, key)) {
      dense->value = value;
      return;
    }
    hash = HashValue(m, key);
    int64_t slot = MapFindSlot(m, key, hash);
    if (slot >= 0) {
      m->entries[m->index[slot] - 1].value = value;
      return;
    }
    if (m->entryCount < m->entryCapacity && (m->indexUsed + 1) * 4 <= m->indexCapacity * 3) {
      // Room in both arrays: insert where the probe ended.
      uint32_t s = static_cast<uint32_t>(-slot - 1);
      if (m->index[s] == 0) m->indexUsed++;
      m->entries[m->entryCount] = MapEntry{key, value};
      m->index[s] = ++m->entryCount;
      m->count++;
      return;
    }
  }
  // Make room; allocations may collect, so keep the key and value reachable.
  bool rootedKey = IsObj(key), rootedValue = IsObj(value);
  if (rootedKey) WrenPushRoot(vm, AsObj(key));
  if (rootedValue) WrenPushRoot(vm, AsObj(value));
  if (m->entryCount >= m->entryCapacity) {
    if (m->count < m->entryCount && m->count * 2 <= m->entryCount) {
      MapRebuildIndex(vm, m, m->indexCapacity);
    } else {
      MapGrowEntries(vm, m);
    }
  }
  if ((m->indexUsed + 1) * 4 > m->indexCapacity * 3) MapRebuildIndex(vm, m, MapIndexCapacityFor(m->count + 1));
  if (rootedValue) WrenPopRoot(vm);
  if (rootedKey) WrenPopRoot(vm);
  int64_t slot = MapFindSlot(m, key, hash);
  uint32_t s = static_cast<uint32_t>(-slot - 1);
  if (m->index[s] == 0) m->indexUsed++;
  m->entries[m->entryCount] = MapEntry{key, value};
  m->index[s] = ++m->entryCount;
  m->count++;
}

void WrenMapClear(WrenVM* vm, ObjMap* m) {
  WrenFreeArray(vm, m->entries, m->entryCapacity);
  m->entries = nullptr;
  m->entryCapacity = 0;
  MapResetEmpty(vm, m);
}

Value WrenMapRemoveKey(WrenVM* vm, ObjMap* m, Value key) {
  if (m->count == 0) return kNullVal;
  MapEntry* entry;
  if (MapIsDense(m)) {
    entry = IsNum(key) ? MapDenseFind(m, AsNum(key)) : nullptr;
    if (entry == nullptr) return kNullVal;
  } else {
    int64_t slot = MapFindSlot(m, key, HashValue(m, key));
    if (slot < 0) return kNullVal;
    entry = &m->entries[m->index[slot] - 1];
    m->index[slot] = kMapTombstone;
  }
  Value value = entry->value;
  MapRemoveEntry(m, entry);
  if (m->count == 0) MapResetEmpty(vm, m);
  return value;
}

// ---------------------------------------------------------------- strings

namespace {

uint64_t Read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint64_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// A string's hash under the VM's secret key. With a fixed hash a script can compute any number of strings
// that share one hash (blocks that leave the hash in the same state chain into ever more of them) and make
// each Map insert scan all of them; without the key no script can tell which strings collide. The bytes are
// read eight at a time, sixteen per step, each step folding a 128-bit product into the running state.
uint64_t WrenHashBytes(const char* bytes, size_t length, uint64_t key) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  const uint64_t secret0 = key ^ 0xa0761d6478bd642full;
  const uint64_t secret1 = (key >> 32 | key << 32) ^ 0xe7037ed1a0b428dbull;
  uint64_t state = HashFold(secret0 ^ length, secret1 ^ 0x8ebc6af09c88c6e3ull);
  uint64_t a = 0;
  uint64_t b = 0;
  size_t n = length;
  if (n <= 16) {
    if (n >= 4) {
      size_t middle = (n >> 3) << 2;  // 0 below 8 bytes, else 4: the four words cover every byte
      a = Read32(p) << 32 | Read32(p + middle);
      b = Read32(p + n - 4) << 32 | Read32(p + n - 4 - middle);
    } else if (n > 0) {
      a = static_cast<uint64_t>(p[0]) << 16 | static_cast<uint64_t>(p[n >> 1]) << 8 | p[n - 1];
    }
  } else {
    for (; n > 16; p += 16, n -= 16) state = HashFold(Read64(p) ^ secret1, Read64(p + 8) ^ state);
    a = Read64(p + n - 16);  // the last sixteen bytes, some of them read already
    b = Read64(p + n - 8);
  }
  return HashFold(secret1 ^ length, HashFold(a ^ secret1, b ^ state));
}

void WrenHashString(WrenVM* vm, ObjString* s) {
  uint64_t h = WrenHashBytes(s->value, s->length, vm->hashKey);
  s->hash = static_cast<uint32_t>(h ^ h >> 32);
}

ObjString* WrenAllocateString(WrenVM* vm, size_t length) {
  if (length > 0x7fffffffu) length = 0x7fffffffu;
  auto* s = AllocObj<ObjString>(vm, ObjType::String, vm->stringClass, length + 1);
  s->length = static_cast<uint32_t>(length);
  s->value[length] = '\0';
  s->hash = 0;
  return s;
}

Value WrenNewStringLength(WrenVM* vm, const char* text, size_t length) {
  ObjString* s = WrenAllocateString(vm, length);
  if (length > 0 && text) std::memcpy(s->value, text, length);
  WrenHashString(vm, s);
  return ObjVal(s);
}

Value WrenNewString(WrenVM* vm, const char* text) { return WrenNewStringLength(vm, text, std::strlen(text)); }

static int Utf8EncodeNumBytes(int value) {
  if (value <= 0x7f) return 1;
  if (value <= 0x7ff) return 2;
  if (value <= 0xffff) return 3;
  if (value <= 0x10ffff) return 4;
  return 0;
}

static int Utf8Encode(int value, uint8_t* bytes) {
  if (value <= 0x7f) {
    bytes[0] = static_cast<uint8_t>(value & 0x7f);
    return 1;
  }
  if (value <= 0x7ff) {
    bytes[0] = static_cast<uint8_t>(0xc0 | ((value & 0x7c0) >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (value & 0x3f));
    return 2;
  }
  if (value <= 0xffff) {
    bytes[0] = static_cast<uint8_t>(0xe0 | ((value & 0xf000) >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((value & 0xfc0) >> 6));
    bytes[2] = static_cast<uint8_t>(0x80 | (value & 0x3f));
    return 3;
  }
  bytes[0] = static_cast<uint8_t>(0xf0 | ((value & 0x1c0000) >> 18));
  bytes[1] = static_cast<uint8_t>(0x80 | ((value & 0x3f000) >> 12));
  bytes[2] = static_cast<uint8_t>(0x80 | ((value & 0xfc0) >> 6));
  bytes[3] = static_cast<uint8_t>(0x80 | (value & 0x3f));
  return 4;
}

int WrenUtf8Encode(int value, uint8_t* bytes) { return Utf8Encode(value, bytes); }
int WrenUtf8EncodeNumBytes(int value) { return Utf8EncodeNumBytes(value); }

// Number of bytes of the UTF-8 sequence starting with [byte] (1 for invalid lead bytes).
static int Utf8DecodeNumBytes(uint8_t byte) {
  if ((byte & 0xc0) == 0x80) return 0;
  if ((byte & 0xf8) == 0xf0) return 4;
  if ((byte & 0xf0) == 0xe0) return 3;
  if ((byte & 0xe0) == 0xc0) return 2;
  return 1;
}

// Decodes the code point at [bytes], or -1 when the sequence is invalid.
int WrenUtf8Decode(const uint8_t* bytes, uint32_t length) {
  if (length == 0) return -1;
  if (*bytes <= 0x7f) return *bytes;
  int value;
  uint32_t remaining;
  if ((*bytes & 0xe0) == 0xc0) { value = *bytes & 0x1f; remaining = 1; }
  else if ((*bytes & 0xf0) == 0xe0) { value = *bytes & 0x0f; remaining = 2; }
  else if ((*bytes & 0xf8) == 0xf0) { value = *bytes & 0x07; remaining = 3; }
  else return -1;
  if (remaining > length - 1) return -1;
  while (remaining > 0) {
    bytes++;
    remaining--;
    if ((*bytes & 0xc0) != 0x80) return -1;
    value = value << 6 | (*bytes & 0x3f);
  }
  return value;
}

// Builds the string of the code points that start at the byte indexes start, start + step, ... (count of
// them). Indexes inside a multi-byte sequence are skipped; the code point that starts there is copied whole.
Value WrenNewStringFromRange(WrenVM* vm, ObjString* source, int start, uint32_t count, int step) {
  const uint8_t* from = reinterpret_cast<const uint8_t*>(source->value);
  size_t length = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t at = static_cast<uint32_t>(start + static_cast<int>(i) * step);
    int n = Utf8DecodeNumBytes(from[at]);
    if (n == 0) continue;
    if (at + static_cast<uint32_t>(n) > source->length) n = 1;
    length += static_cast<size_t>(n);
  }
  WrenPushRoot(vm, &source->obj);
  ObjString* result = WrenAllocateString(vm, length);
  WrenPopRoot(vm);
  char* to = result->value;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t at = static_cast<uint32_t>(start + static_cast<int>(i) * step);
    int n = Utf8DecodeNumBytes(from[at]);
    if (n == 0) continue;
    if (at + static_cast<uint32_t>(n) > source->length) n = 1;
    std::memcpy(to, source->value + at, static_cast<size_t>(n));
    to += n;
  }
  WrenHashString(vm, result);
  return ObjVal(result);
}

Value WrenNumToString(WrenVM* vm, double value) {
  if (std::isnan(value)) return WrenNewStringLength(vm, "nan", 3);
  if (std::isinf(value)) return value > 0 ? WrenNewStringLength(vm, "infinity", 8) : WrenNewStringLength(vm, "-infinity", 9);
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%.14g", value);
  return WrenNewStringLength(vm, buf, static_cast<size_t>(n));
}

Value WrenStringFromCodePoint(WrenVM* vm, int value) {
  int n = Utf8EncodeNumBytes(value);
  ObjString* s = WrenAllocateString(vm, static_cast<size_t>(n));
  Utf8Encode(value, reinterpret_cast<uint8_t*>(s->value));
  WrenHashString(vm, s);
  return ObjVal(s);
}

Value WrenStringFromByte(WrenVM* vm, uint8_t value) {
  ObjString* s = WrenAllocateString(vm, 1);
  s->value[0] = static_cast<char>(value);
  WrenHashString(vm, s);
  return ObjVal(s);
}

Value WrenStringCodePointAt(WrenVM* vm, ObjString* s, uint32_t index) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s->value) + index;
  // A continuation byte or an invalid sequence yields that single byte.
  if ((*b & 0xc0) == 0x80) return WrenNewStringLength(vm, s->value + index, 1);
  int cp = WrenUtf8Decode(b, s->length - index);
  if (cp == -1) return WrenNewStringLength(vm, s->value + index, 1);
  return WrenStringFromCodePoint(vm, cp);
}

uint32_t WrenStringFind(ObjString* haystack, ObjString* needle, uint32_t start) {
  if (needle->length == 0) return start;
  if (start + needle->length > haystack->length) return UINT32_MAX;
  if (start >= haystack->length) return UINT32_MAX;
  const void* found = memmem(haystack->value + start, haystack->length - start, needle->value, needle->length);
  if (!found) return UINT32_MAX;
  return static_cast<uint32_t>(static_cast<const char*>(found) - haystack->value);
}

Value WrenStringFormat(WrenVM* vm, const char* format, ...) {
  va_list args;
  size_t total = 0;
  va_start(args, format);
  for (const char* c = format; *c; c++) {
    if (*c == '$') total += std::strlen(va_arg(args, const char*));
    else if (*c == '@') total += AsString(va_arg(args, Value))->length;
    else total++;
  }
  va_end(args);
  ObjString* s = WrenAllocateString(vm, total);
  char* out = s->value;
  va_start(args, format);
  for (const char* c = format; *c; c++) {
    if (*c == '$') {
      const char* t = va_arg(args, const char*);
      size_t n = std::strlen(t);
      std::memcpy(out, t, n);
      out += n;
    } else if (*c == '@') {
      ObjString* t = AsString(va_arg(args, Value));
      std::memcpy(out, t->value, t->length);
      out += t->length;
    } else {
      *out++ = *c;
    }
  }
  va_end(args);
  WrenHashString(vm, s);
  return ObjVal(s);
}

Value WrenClassName(WrenVM*, ObjClass* cls) { return ObjVal(cls->name); }
