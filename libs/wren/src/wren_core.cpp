// The core library: classes bootstrapped in C++ and the primitives bound to them.
#include "wren_opcodes.h"
#include "wren_value.h"
#include "wren_vm_internal.h"
#include "wren_core_source.h"

const char* const kWrenCoreSource = reinterpret_cast<const char*>(kWrenCoreData);

#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int WrenUtf8Decode(const uint8_t* bytes, uint32_t length);

namespace {

// Every primitive receives the VM and the fiber's argument slots, where args[0] is the receiver
// and args[1], args[2] and so on are the arguments. Returning true means the result was left in
// args[0]. Returning false happens both after fiber->error is set and after vm->fiber has been
// switched to another fiber or to null.
#define DEF_PRIMITIVE(name) bool prim_##name(WrenVM* vm, Value* args)
// The result overwrites the receiver slot args[0]. The do/while(false) wrapper keeps the macro a
// single statement, so it can follow an unbraced if.
#define RETURN_VAL(value) \
  do {                    \
    args[0] = (value);    \
    return true;          \
  } while (false)
#define RETURN_OBJ(obj) RETURN_VAL(ObjVal(obj))
#define RETURN_BOOL(value) RETURN_VAL(BoolVal(value))
#define RETURN_FALSE RETURN_VAL(kFalseVal)
#define RETURN_NULL RETURN_VAL(kNullVal)
#define RETURN_NUM(value) RETURN_VAL(NumVal(value))
#define RETURN_TRUE RETURN_VAL(kTrueVal)
// Stores a new string as the current fiber's error and reports failure by returning false. The
// error is set on vm->fiber, which is the fiber running the primitive.
#define RETURN_ERROR(msg)                               \
  do {                                                  \
    vm->fiber->error = WrenNewString(vm, msg);          \
    return false;                                       \
  } while (false)
// Same as RETURN_ERROR, but the message is built by WrenStringFormat. RunFiber uses it to place
// its verb into the "$" slot, for example "Cannot call an aborted fiber."
#define RETURN_ERROR_FMT(...)                           \
  do {                                                  \
    vm->fiber->error = WrenStringFormat(vm, __VA_ARGS__); \
    return false;                                       \
  } while (false)

// Builds "<argName> <what>", for example "Index" and "out of bounds." give "Index out of bounds.".
// It only sets the error; each caller still returns false or UINT32_MAX itself.
void Fail(WrenVM* vm, const char* argName, const char* what) {
  vm->fiber->error = WrenStringFormat(vm, "$ $", argName, what);
}

bool ValidateNum(WrenVM* vm, Value arg, const char* argName) {
  if (IsNum(arg)) return true;
  Fail(vm, argName, "must be a number.");
  return false;
}

// The trunc test accepts 3.0 and rejects 3.5. It also rejects NaN, because NaN never equals
// itself. Infinities pass this test and are left to the callers' bounds checks.
bool ValidateIntValue(WrenVM* vm, double value, const char* argName) {
  if (std::trunc(value) == value) return true;
  Fail(vm, argName, "must be an integer.");
  return false;
}

bool ValidateInt(WrenVM* vm, Value arg, const char* argName) {
  if (!ValidateNum(vm, arg, argName)) return false;
  return ValidateIntValue(vm, AsNum(arg), argName);
}

// Map keys must pass WrenIsValueType; any other value is refused with a fixed message rather than
// one built through Fail.
bool ValidateKey(WrenVM* vm, Value arg) {
  if (WrenIsValueType(arg)) return true;
  vm->fiber->error = WrenNewString(vm, "Key must be a value type.");
  return false;
}

// Returns a usable index or UINT32_MAX with the error set. A valid index is below count, so it is
// at most UINT32_MAX - 1 and can never collide with the sentinel. Infinity passes the integer test
// but then fails the bounds test.
uint32_t ValidateIndexValue(WrenVM* vm, uint32_t count, double value, const char* argName) {
  if (!ValidateIntValue(vm, value, argName)) return UINT32_MAX;
  // Negative indices count from the end. With count 5, -1 becomes 4, and -6 becomes -1, which then
  // fails the bounds check.
  if (value < 0) value = count + value;
  if (value >= 0 && value < count) return static_cast<uint32_t>(value);
  Fail(vm, argName, "out of bounds.");
  return UINT32_MAX;
}

// Checks that the value is a number first, then checks it as an index. Callers compare the result
// against UINT32_MAX and return false when it matches.
uint32_t ValidateIndex(WrenVM* vm, Value arg, uint32_t count, const char* argName) {
  if (!ValidateNum(vm, arg, argName)) return UINT32_MAX;
  return ValidateIndexValue(vm, count, AsNum(arg), argName);
}

bool ValidateString(WrenVM* vm, Value arg, const char* argName) {
  if (IsString(arg)) return true;
  Fail(vm, argName, "must be a string.");
  return false;
}

// Only closures pass; a plain value of any other type gets "must be a function.".
bool ValidateFn(WrenVM* vm, Value arg, const char* argName) {
  if (IsClosure(arg)) return true;
  Fail(vm, argName, "must be a function.");
  return false;
}

// Works out the span of a sequence of [*length] elements selected by [range]. Returns the start index and
// updates [*length] and [*step], or UINT32_MAX with the error set.
uint32_t CalculateRange(WrenVM* vm, ObjRange* range, uint32_t* length, int* step) {
  *step = 0;
  // A range that starts at the length and selects nothing, such as "abc"[3..-1] or [3...3], gives
  // an empty result with step 0. Without this case the start index 3 would fail ValidateIndexValue
  // as out of bounds.
  if (range->from == *length && range->to == (range->isInclusive ? -1.0 : static_cast<double>(*length))) {
    *length = 0;
    return 0;
  }
  // The start must be a valid in-range index after negative wrapping. The end is checked
  // separately below, because it may need adjusting for exclusive ranges first.
  uint32_t from = ValidateIndexValue(vm, *length, range->from, "Range start");
  if (from == UINT32_MAX) return UINT32_MAX;
  double value = range->to;
  if (!ValidateIntValue(vm, value, "Range end")) return UINT32_MAX;
  if (value < 0) value = *length + value;
  if (!range->isInclusive) {
    // An exclusive range whose end equals its start, such as 2...2, selects nothing, so the count
    // becomes 0.
    if (value == from) {
      *length = 0;
      return from;
    }
    // Turns an exclusive end into an inclusive one by stepping one toward the start. 1...4 ends at
    // 3, while 4...1 ends at 2.
    value += value >= from ? -1 : 1;
  }
  // After adjustment the end must fall inside 0..length-1. For example, 0..5 on a five-element
  // sequence fails here.
  if (value < 0 || value >= *length) {
    vm->fiber->error = WrenNewString(vm, "Range end out of bounds.");
    return UINT32_MAX;
  }
  // Traces: with length 5, 1..3 gives start 1, count 3 and step 1. -1..0 gives start 4, end 0,
  // count 5 and step -1, which walks the sequence backwards.
  uint32_t to = static_cast<uint32_t>(value);
  *length = (from > to ? from - to : to - from) + 1;
  *step = from < to ? 1 : -1;
  return from;
}

// Converts to an unsigned 32-bit integer the way bitwise operators see numbers (wrapping, no UB).
uint32_t ToUint32(double d) {
  // NaN and infinities map to 0, because fmod of an infinity is not a usable value.
  if (!std::isfinite(d)) return 0;
  // The fmod result keeps the sign of its input, so negatives are shifted up by 2^32. -1 becomes
  // 4294967295, and 2^32+5 becomes 5.
  double t = std::fmod(std::trunc(d), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<uint32_t>(t);
}

// ---------------------------------------------------------------- Object, Class, Bool, Null

DEF_PRIMITIVE(object_not) { (void)vm; RETURN_VAL(kFalseVal); }
// WrenValuesEqual is called directly, so this is the fallback for objects. Classes can replace
// ==(_) and !=(_) with their own methods, as Num does below.
DEF_PRIMITIVE(object_eqeq) { (void)vm; RETURN_BOOL(WrenValuesEqual(args[0], args[1])); }
DEF_PRIMITIVE(object_bangeq) { (void)vm; RETURN_BOOL(!WrenValuesEqual(args[0], args[1])); }

// Walks the superclass chain from the receiver's class and answers true at the first class
// identical to the right operand. The do/while is safe because every value has a class, so cls
// starts non-null. For example, 1 is Object is true, since Num's chain reaches Object.
DEF_PRIMITIVE(object_is) {
  if (!IsClass(args[1])) RETURN_ERROR("Right operand must be a class.");
  ObjClass* cls = WrenGetClassInline(vm, args[0]);
  ObjClass* base = AsClass(args[1]);
  do {
    if (base == cls) RETURN_BOOL(true);
    cls = cls->superclass;
  } while (cls != nullptr);
  RETURN_BOOL(false);
}

// The class name is passed as a Value to the "@" slot of the format, giving for example "instance
// of Foo".
DEF_PRIMITIVE(object_toString) {
  ObjClass* cls = WrenGetClassInline(vm, args[0]);
  RETURN_VAL(WrenStringFormat(vm, "instance of @", ObjVal(cls->name)));
}

DEF_PRIMITIVE(object_type) { RETURN_OBJ(WrenGetClassInline(vm, args[0])); }
// Bound as the static method same(_,_) on Object's metaclass, so args[0] is the class and the two
// operands are args[1] and args[2]. The direct C++ call means any user-defined == is not
// consulted.
DEF_PRIMITIVE(object_same) { (void)vm; RETURN_BOOL(WrenValuesEqual(args[1], args[2])); }

DEF_PRIMITIVE(class_name) { (void)vm; RETURN_OBJ(AsClass(args[0])->name); }
DEF_PRIMITIVE(class_supertype) {
  (void)vm;
  ObjClass* cls = AsClass(args[0]);
  // Only a class without a superclass reports null here, such as Object.
  if (cls->superclass == nullptr) RETURN_NULL;
  RETURN_OBJ(cls->superclass);
}
DEF_PRIMITIVE(class_toString) { (void)vm; RETURN_OBJ(AsClass(args[0])->name); }
// Returns the stored attributes value as is, whatever it holds.
DEF_PRIMITIVE(class_attributes) { (void)vm; RETURN_VAL(AsClass(args[0])->attributes); }

// Any receiver other than true answers true. On the Bool class that means false answers true.
DEF_PRIMITIVE(bool_not) { (void)vm; RETURN_BOOL(args[0] != kTrueVal); }
DEF_PRIMITIVE(bool_toString) {
  if (args[0] == kTrueVal) RETURN_VAL(WrenNewStringLength(vm, "true", 4));
  RETURN_VAL(WrenNewStringLength(vm, "false", 5));
}

// null is falsy, so !null is true. object_not makes every other object truthy.
DEF_PRIMITIVE(null_not) { (void)vm; RETURN_VAL(kTrueVal); }
DEF_PRIMITIVE(null_toString) { RETURN_VAL(WrenNewStringLength(vm, "null", 4)); }

// ---------------------------------------------------------------- Fiber

DEF_PRIMITIVE(fiber_new) {
  // A fiber body must be a closure. Arities 0 and 1 are accepted, because call, transfer and try
  // hand over at most one value.
  if (!ValidateFn(vm, args[1], "Argument")) return false;
  ObjClosure* closure = AsClosure(args[1]);
  if (closure->fn->arity > 1) RETURN_ERROR("Function cannot take more than one parameter.");
  RETURN_OBJ(WrenNewFiber(vm, closure));
}

// Stores the argument as the fiber's error. Aborting with null returns true and leaves args[0],
// the Fiber class, as the result, so execution simply continues. Any other value returns false
// with the error in place.
DEF_PRIMITIVE(fiber_abort) {
  vm->fiber->error = args[1];
  return args[1] == kNullVal;
}

// Transfers execution to [fiber] coming from the current fiber whose stack has [args] on it.
bool RunFiber(WrenVM* vm, ObjFiber* fiber, Value* args, bool isCall, bool hasValue, const char* verb) {
  // Refusals are checked in a fixed order: aborted, waiting on a native call, already called, root
  // fiber, finished. Each refusal leaves vm->fiber unchanged and sets the error on the calling
  // fiber.
  if (WrenHasError(fiber)) RETURN_ERROR_FMT("Cannot $ an aborted fiber.", verb);
  if (fiber->waitingForNestedCall) RETURN_ERROR_FMT("Cannot $ a fiber that is waiting for a native call.", verb);
  if (isCall) {
    if (fiber->caller != nullptr) RETURN_ERROR("Fiber has already been called.");
    if (fiber->state == FiberState::Root) RETURN_ERROR("Cannot call root fiber.");
  }
  // A fiber with no frames has returned from its function and cannot be resumed.
  if (fiber->numFrames == 0) RETURN_ERROR_FMT("Cannot $ a finished fiber.", verb);
  // Switching to the running fiber does not switch at all. Popping the argument puts the passed
  // value, or null, into the receiver slot as the result of the call.
  if (fiber == vm->fiber) {
    // Transferring to the running fiber: the call simply returns the value.
    if (hasValue) vm->fiber->stackTop--;
    args[0] = hasValue ? args[1] : kNullVal;
    return true;
  }
  if (isCall) {
    // Calls nest, so the depth is the caller's own chain plus its frames plus the target's frames.
    // Reaching kMaxFrames is reported as a stack overflow before any state changes.
    int callerFrames = vm->fiber->callerFrames + vm->fiber->numFrames;
    if (callerFrames + fiber->numFrames >= kMaxFrames) RETURN_ERROR("Stack overflow.");
    fiber->callerFrames = callerFrames;
  } else {
    // A transfer does not nest, so the target's depth count starts again from zero.
    fiber->callerFrames = 0;
  }
  WrenStopWaiting(fiber);
  if (isCall) {
    // Linking caller and callee lets a later yield find its way back. The Other state clears any
    // Try or Root marking left from earlier.
    fiber->caller = vm->fiber;
    fiber->state = FiberState::Other;
    vm->fiber->callee = fiber;
  }
  // Removes the passed argument from the current fiber's stack. What remains is the receiver slot,
  // where the resumed caller will later find its result.
  if (hasValue) vm->fiber->stackTop--;
  // A fiber that has never run has one frame, its ip at the first byte of code, and only the
  // closure on its stack. In that case the value becomes the function's parameter when the arity
  // is 1, and is dropped when the arity is 0.
  if (fiber->numFrames == 1 && fiber->frames[0].ip == fiber->frames[0].closure->fn->code.data &&
      fiber->stackTop == fiber->frames[0].stackStart + 1) {
    if (fiber->frames[0].closure->fn->arity == 1) {
      fiber->stackTop[0] = hasValue ? args[1] : kNullVal;
      fiber->stackTop++;
    }
  } else {
    // A fiber that was suspended by a call, yield or transfer has that call's result slot on top
    // of its stack. The passed value, or null, becomes the result of that suspended call.
    fiber->stackTop[-1] = hasValue ? args[1] : kNullVal;
  }
  // Returning false after switching vm->fiber is how a successful switch is reported. No result is
  // written into args[0].
  vm->fiber = fiber;
  return false;
}

DEF_PRIMITIVE(fiber_call) { return RunFiber(vm, AsFiber(args[0]), args, true, false, "call"); }
DEF_PRIMITIVE(fiber_call1) { return RunFiber(vm, AsFiber(args[0]), args, true, true, "call"); }
DEF_PRIMITIVE(fiber_current) { RETURN_OBJ(vm->fiber); }
// Returns the stored error, which is null while the fiber has not failed.
DEF_PRIMITIVE(fiber_error) { (void)vm; RETURN_VAL(AsFiber(args[0])->error); }
DEF_PRIMITIVE(fiber_isDone) {
  (void)vm;
  ObjFiber* runFiber = AsFiber(args[0]);
  // A fiber counts as done when it has no frames left or when it has failed.
  RETURN_BOOL(runFiber->numFrames == 0 || WrenHasError(runFiber));
}

DEF_PRIMITIVE(fiber_suspend) {
  (void)args;
  // Clearing both the current fiber and the API stack ends the run with no fiber selected.
  vm->fiber = nullptr;
  vm->apiStack = nullptr;
  return false;
}

DEF_PRIMITIVE(fiber_transfer) { return RunFiber(vm, AsFiber(args[0]), args, false, false, "transfer to"); }
DEF_PRIMITIVE(fiber_transfer1) { return RunFiber(vm, AsFiber(args[0]), args, false, true, "transfer to"); }

// Transfers to the target, then raises args[1] as an error inside it. If the switch was refused,
// vm->fiber is still current and holds the refusal, which is reported as is. A self-transfer
// leaves no refusal, so the error lands on the current fiber.
DEF_PRIMITIVE(fiber_transferError) {
  ObjFiber* current = vm->fiber;
  RunFiber(vm, AsFiber(args[0]), args, false, true, "transfer to");
  if (vm->fiber == current && WrenHasError(current)) return false;
  vm->fiber->error = args[1];
  return false;
}

// Works like call, then marks the target's state as Try once it is really running. The marking is
// applied only after a real switch to a different fiber.
bool TryFiber(WrenVM* vm, Value* args, bool hasValue) {
  ObjFiber* current = vm->fiber;
  ObjFiber* target = AsFiber(args[0]);
  // The try verb produces messages such as "Cannot try an aborted fiber.".
  bool result = RunFiber(vm, target, args, true, hasValue, "try");
  // A refused try (a root fiber, one already called, the running fiber) is an error of the current fiber.
  if (!result && vm->fiber == target && target != current) target->state = FiberState::Try;
  return result;
}

DEF_PRIMITIVE(fiber_try) { return TryFiber(vm, args, false); }
DEF_PRIMITIVE(fiber_try1) { return TryFiber(vm, args, true); }

// Returns control to the fiber that called the current one, and unlinks the pair so the yielding
// fiber can be called again later.
bool YieldFiber(WrenVM* vm, Value* args, bool hasValue) {
  ObjFiber* current = vm->fiber;
  vm->fiber = current->caller;
  current->caller = nullptr;
  current->state = FiberState::Other;
  if (vm->fiber != nullptr) {
    vm->fiber->callee = nullptr;
    // The caller is resumed at its call(), whose result slot is the top of its stack. That slot
    // receives the yielded value, or null.
    vm->fiber->stackTop[-1] = hasValue ? args[1] : kNullVal;
    if (hasValue) current->stackTop--;
  } else {
    // Yielding with no caller ends the run; the slot stays for a later resume.
    if (hasValue) current->stackTop--;
    // With no caller, the run ends and vm->fiber stays null. The yielded value is popped, and the
    // fiber's own top slot is kept for when it is resumed later.
    vm->apiStack = nullptr;
  }
  return false;
}

DEF_PRIMITIVE(fiber_yield) { return YieldFiber(vm, args, false); }
DEF_PRIMITIVE(fiber_yield1) { return YieldFiber(vm, args, true); }

// ---------------------------------------------------------------- Fn

DEF_PRIMITIVE(fn_new) {
  // Fn.new(_) only checks that its argument is a closure and returns that same closure.
  if (!ValidateFn(vm, args[1], "Argument")) return false;
  RETURN_VAL(args[1]);
}

// Reports the declared parameter count of the function.
DEF_PRIMITIVE(fn_arity) { (void)vm; RETURN_NUM(AsClosure(args[0])->fn->arity); }
DEF_PRIMITIVE(fn_toString) { RETURN_VAL(WrenNewStringLength(vm, "<fn>", 4)); }

// ---------------------------------------------------------------- List

DEF_PRIMITIVE(list_new) { RETURN_OBJ(WrenNewList(vm, 0)); }

DEF_PRIMITIVE(list_filled) {
  // The size must be a whole number between 0 and kMaxListElements. It is checked before the int
  // cast so that the cast cannot overflow.
  if (!ValidateInt(vm, args[1], "Size")) return false;
  if (AsNum(args[1]) < 0) RETURN_ERROR("Size cannot be negative.");
  if (AsNum(args[1]) > kMaxListElements) RETURN_ERROR("Size is too large.");
  int size = static_cast<int>(AsNum(args[1]));
  ObjList* list = WrenNewList(vm, size);
  // Every slot holds the same value, so an object filler is shared by all elements rather than
  // copied.
  for (int i = 0; i < size; i++) list->elements.data[i] = args[2];
  RETURN_OBJ(list);
}

DEF_PRIMITIVE(list_add) {
  // Appends at index count and returns the appended value rather than the list.
  if (AsList(args[0])->elements.count >= kMaxListElements) RETURN_ERROR("List is too large.");
  WrenListInsert(vm, AsList(args[0]), args[1], AsList(args[0])->elements.count);
  RETURN_VAL(args[1]);
}

// List literals are built with addCore_, which returns the list so the literal stays on the stack.
DEF_PRIMITIVE(list_addCore) {
  ObjList* list = AsList(args[0]);
  // Same size limit as add. Returning the list lets the next element be appended to it.
  if (list->elements.count >= kMaxListElements) RETURN_ERROR("List is too large.");
  WrenListInsert(vm, list, args[1], list->elements.count);
  RETURN_VAL(args[0]);
}

DEF_PRIMITIVE(list_clear) {
  // Frees the element buffer in place and returns null.
  BufferFree(vm, AsList(args[0])->elements);
  RETURN_NULL;
}

DEF_PRIMITIVE(list_count) { (void)vm; RETURN_NUM(AsList(args[0])->elements.count); }

DEF_PRIMITIVE(list_insert) {
  ObjList* list = AsList(args[0]);
  // The bound is count + 1, so inserting at the end is allowed. With 3 elements, index 3 and index
  // -1 (-1 + 4 = 3) both append, while index 4 is out of bounds.
  uint32_t index = ValidateIndex(vm, args[1], static_cast<uint32_t>(list->elements.count + 1), "Index");
  if (index == UINT32_MAX) return false;
  // The size limit is checked after the index, so a bad index is reported first.
  if (list->elements.count >= kMaxListElements) RETURN_ERROR("List is too large.");
  WrenListInsert(vm, list, args[2], static_cast<int>(index));
  RETURN_VAL(args[2]);
}

DEF_PRIMITIVE(list_iterate) {
  ObjList* list = AsList(args[0]);
  // A null iterator starts iteration at index 0, or yields false at once for an empty list. Other
  // iterators must be integers and are handed to WrenListIterate.
  if (args[1] == kNullVal) {
    if (list->elements.count == 0) RETURN_FALSE;
    RETURN_NUM(0);
  }
  if (!ValidateInt(vm, args[1], "Iterator")) return false;
  RETURN_VAL(WrenListIterate(list, AsNum(args[1])));
}

DEF_PRIMITIVE(list_iteratorValue) {
  ObjList* list = AsList(args[0]);
  // The iterator is an element index, checked like a subscript so that negative values count from
  // the end.
  uint32_t index = ValidateIndex(vm, args[1], static_cast<uint32_t>(list->elements.count), "Iterator");
  if (index == UINT32_MAX) return false;
  RETURN_VAL(list->elements.data[index]);
}

// Returns the removed element. An invalid index leaves the list unchanged.
DEF_PRIMITIVE(list_removeAt) {
  ObjList* list = AsList(args[0]);
  uint32_t index = ValidateIndex(vm, args[1], static_cast<uint32_t>(list->elements.count), "Index");
  if (index == UINT32_MAX) return false;
  RETURN_VAL(WrenListRemoveAt(vm, list, static_cast<int>(index)));
}

DEF_PRIMITIVE(list_removeValue) {
  ObjList* list = AsList(args[0]);
  // WrenListIndexOf signals absence with -1, so a missing value removes nothing and returns null.
  int index = WrenListIndexOf(vm, list, args[1]);
  if (index == -1) RETURN_NULL;
  RETURN_VAL(WrenListRemoveAt(vm, list, index));
}

// Returns the position of the value, or -1 when it is absent.
DEF_PRIMITIVE(list_indexOf) { RETURN_NUM(WrenListIndexOf(vm, AsList(args[0]), args[1])); }

DEF_PRIMITIVE(list_swap) {
  ObjList* list = AsList(args[0]);
  // Both indices are validated before either slot is written, so a bad second index leaves the
  // list untouched.
  uint32_t indexA = ValidateIndex(vm, args[1], static_cast<uint32_t>(list->elements.count), "Index 0");
  if (indexA == UINT32_MAX) return false;
  uint32_t indexB = ValidateIndex(vm, args[2], static_cast<uint32_t>(list->elements.count), "Index 1");
  if (indexB == UINT32_MAX) return false;
  Value a = list->elements.data[indexA];
  list->elements.data[indexA] = list->elements.data[indexB];
  list->elements.data[indexB] = a;
  RETURN_NULL;
}

DEF_PRIMITIVE(list_subscript) {
  ObjList* list = AsList(args[0]);
  // A number selects one element, with negative numbers counting from the end. A range produces a
  // new list built by CalculateRange.
  if (IsNum(args[1])) {
    uint32_t index = ValidateIndex(vm, args[1], static_cast<uint32_t>(list->elements.count), "Subscript");
    if (index == UINT32_MAX) return false;
    RETURN_VAL(list->elements.data[index]);
  }
  if (!IsRange(args[1])) RETURN_ERROR("Subscript must be a number or a range.");
  int step;
  uint32_t count = static_cast<uint32_t>(list->elements.count);
  uint32_t start = CalculateRange(vm, AsRange(args[1]), &count, &step);
  if (start == UINT32_MAX) return false;
  // The new list is sized from the count given back by CalculateRange. An empty selection has
  // count 0, so the copy loop does not run.
  ObjList* result = WrenNewList(vm, static_cast<int>(count));
  for (uint32_t i = 0; i < count; i++) {
    // For step -1 the product is negative and wraps as uint32, and the addition wraps back into
    // range. For example, start 4 with i = 2 gives 4 + 0xFFFFFFFE, which is 2 modulo 2^32.
    result->elements.data[i] = list->elements.data[start + static_cast<uint32_t>(static_cast<int>(i) * step)];
  }
  RETURN_OBJ(result);
}

DEF_PRIMITIVE(list_subscriptSetter) {
  ObjList* list = AsList(args[0]);
  uint32_t index = ValidateIndex(vm, args[1], static_cast<uint32_t>(list->elements.count), "Subscript");
  if (index == UINT32_MAX) return false;
  list->elements.data[index] = args[2];
  RETURN_VAL(args[2]);
}

// Works in two passes. The first checks that every element is a string and sums the length with a
// separator between neighbours; the second copies into one allocation. ["a","bc"] with ", " gives
// 1 + 2 + 2 = 5 bytes, "a, bc".
DEF_PRIMITIVE(list_joinStrings) {
  ObjList* list = AsList(args[0]);
  ObjString* sep = AsString(args[1]);
  size_t total = 0;
  for (int i = 0; i < list->elements.count; i++) {
    Value v = list->elements.data[i];
    if (!IsString(v)) RETURN_ERROR("[invalid toString]");
    total += AsString(v)->length;
    if (i > 0) total += sep->length;
  }
  // The total is summed in size_t and checked against kMaxStringBytes before allocating.
  if (total > kMaxStringBytes) RETURN_ERROR("String is too large.");
  ObjString* result = WrenAllocateString(vm, total);
  char* out = result->value;
  for (int i = 0; i < list->elements.count; i++) {
    if (i > 0) {
      std::memcpy(out, sep->value, sep->length);
      out += sep->length;
    }
    ObjString* s = AsString(list->elements.data[i]);
    std::memcpy(out, s->value, s->length);
    out += s->length;
  }
  // The string is hashed only after its bytes are written, because the hash is computed from those
  // bytes.
  WrenHashString(vm, result);
  RETURN_OBJ(result);
}

// ---------------------------------------------------------------- Map

DEF_PRIMITIVE(map_new) { RETURN_OBJ(WrenNewMap(vm)); }

DEF_PRIMITIVE(map_subscript) {
  if (!ValidateKey(vm, args[1])) return false;
  Value value = WrenMapGet(AsMap(args[0]), args[1]);
  // A missing key answers null, so a stored null and an absent key look the same. containsKey
  // tells them apart.
  if (value == kUndefinedVal) RETURN_NULL;
  RETURN_VAL(value);
}

DEF_PRIMITIVE(map_subscriptSetter) {
  if (!ValidateKey(vm, args[1])) return false;
  // Setting a key returns the value that was stored.
  WrenMapSet(vm, AsMap(args[0]), args[1], args[2]);
  RETURN_VAL(args[2]);
}

// Map literals are built with addCore_, which returns the map.
DEF_PRIMITIVE(map_addCore) {
  // Used when building map literals; returns the map itself so the literal stays on the stack.
  if (!ValidateKey(vm, args[1])) return false;
  WrenMapSet(vm, AsMap(args[0]), args[1], args[2]);
  RETURN_VAL(args[0]);
}

DEF_PRIMITIVE(map_clear) {
  WrenMapClear(vm, AsMap(args[0]));
  RETURN_NULL;
}

// Presence is tested against kUndefinedVal, which marks a missing key.
DEF_PRIMITIVE(map_containsKey) {
  if (!ValidateKey(vm, args[1])) return false;
  RETURN_BOOL(WrenMapGet(AsMap(args[0]), args[1]) != kUndefinedVal);
}

DEF_PRIMITIVE(map_count) { (void)vm; RETURN_NUM(AsMap(args[0])->count); }

// The result is whatever WrenMapRemoveKey returns for the key.
DEF_PRIMITIVE(map_remove) {
  if (!ValidateKey(vm, args[1])) return false;
  RETURN_VAL(WrenMapRemoveKey(vm, AsMap(args[0]), args[1]));
}

// The iterator is an index into the entry slots, and each step answers the next occupied slot.
// With 8 slots and keys in slots 2 and 5, null gives 2, 2 gives 5, and 5 gives false.
DEF_PRIMITIVE(map_iterate) {
  ObjMap* map = AsMap(args[0]);
  if (map->count == 0) RETURN_FALSE;
  uint32_t index = 0;
  if (args[1] != kNullVal) {
    if (!ValidateInt(vm, args[1], "Iterator")) return false;
    // Negative iterators and iterators past the last slot end iteration instead of raising an
    // error.
    if (AsNum(args[1]) < 0) RETURN_FALSE;
    if (AsNum(args[1]) >= map->entryCount) RETURN_FALSE;
    index = static_cast<uint32_t>(AsNum(args[1])) + 1;
  }
  for (; index < map->entryCount; index++) {
    if (map->entries[index].key != kUndefinedVal) RETURN_NUM(index);
  }
  RETURN_FALSE;
}

// Turns an iterator into its entry. The iterator is checked as an index below entryCount, so
// negative values count from the end. A slot without a key is rejected as an invalid iterator.
bool MapEntryAt(WrenVM* vm, Value* args, MapEntry** entry) {
  ObjMap* map = AsMap(args[0]);
  uint32_t index = ValidateIndex(vm, args[1], map->entryCount, "Iterator");
  if (index == UINT32_MAX) return false;
  *entry = &map->entries[index];
  if ((*entry)->key == kUndefinedVal) RETURN_ERROR("Invalid map iterator.");
  return true;
}

DEF_PRIMITIVE(map_keyIteratorValue) {
  MapEntry* entry;
  if (!MapEntryAt(vm, args, &entry)) return false;
  RETURN_VAL(entry->key);
}

DEF_PRIMITIVE(map_valueIteratorValue) {
  MapEntry* entry;
  if (!MapEntryAt(vm, args, &entry)) return false;
  RETURN_VAL(entry->value);
}

// ---------------------------------------------------------------- Num

DEF_PRIMITIVE(num_fromString) {
  // An empty string gives null before strtod is called.
  if (!ValidateString(vm, args[1], "Argument")) return false;
  ObjString* string = AsString(args[1]);
  if (string->length == 0) RETURN_NULL;
  // errno is cleared first, so any ERANGE seen afterwards comes from this strtod call.
  errno = 0;
  char* end;
  double number = std::strtod(string->value, &end);
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) end++;
  // strtod skips leading whitespace, and the loop above skips trailing whitespace. Any other
  // unparsed byte before the stored length, such as "12x", makes the result null.
  if (errno == ERANGE) RETURN_ERROR("Number literal is too large.");
  if (end < string->value + string->length) RETURN_NULL;
  RETURN_VAL(OutsideNumVal(number)); // strtod takes "nan(...)" with any payload
}

DEF_PRIMITIVE(num_infinity) { (void)vm; RETURN_NUM(INFINITY); }
DEF_PRIMITIVE(num_nan) { (void)vm; RETURN_NUM(NAN); }
DEF_PRIMITIVE(num_pi) { (void)vm; RETURN_NUM(3.14159265358979323846264338327950288); }
DEF_PRIMITIVE(num_tau) { (void)vm; RETURN_NUM(6.28318530717958647692528676655900577); }
// DBL_MAX is the largest finite double.
DEF_PRIMITIVE(num_largest) { (void)vm; RETURN_NUM(DBL_MAX); }
// DBL_MIN is the smallest positive normalized double, not the most negative number.
DEF_PRIMITIVE(num_smallest) { (void)vm; RETURN_NUM(DBL_MIN); }
// This is 2^53 - 1, the largest integer above which doubles start to skip integers.
DEF_PRIMITIVE(num_maxSafeInteger) { (void)vm; RETURN_NUM(9007199254740991.0); }
DEF_PRIMITIVE(num_minSafeInteger) { (void)vm; RETURN_NUM(-9007199254740991.0); }

// The receiver is a Num because these methods are bound on Num; only the right operand needs
// checking. type picks RETURN_NUM or RETURN_BOOL.
#define DEF_NUM_INFIX(name, op, type)                                   \
  DEF_PRIMITIVE(num_##name) {                                          \
    if (!ValidateNum(vm, args[1], "Right operand")) return false;      \
    RETURN_##type(AsNum(args[0]) op AsNum(args[1]));                   \
  }

DEF_NUM_INFIX(minus, -, NUM)
DEF_NUM_INFIX(plus, +, NUM)
DEF_NUM_INFIX(multiply, *, NUM)
DEF_NUM_INFIX(divide, /, NUM)
DEF_NUM_INFIX(lt, <, BOOL)
DEF_NUM_INFIX(gt, >, BOOL)
DEF_NUM_INFIX(lte, <=, BOOL)
DEF_NUM_INFIX(gte, >=, BOOL)

#define DEF_NUM_BITWISE(name, op)                                                \
  DEF_PRIMITIVE(num_bitwise##name) {                                            \
    if (!ValidateNum(vm, args[1], "Right operand")) return false;               \
    uint32_t left = ToUint32(AsNum(args[0]));                                   \
    uint32_t right = ToUint32(AsNum(args[1]));                                  \
    RETURN_NUM(static_cast<uint32_t>(left op right));                           \
  }

DEF_NUM_BITWISE(And, &)
DEF_NUM_BITWISE(Or, |)
DEF_NUM_BITWISE(Xor, ^)

DEF_PRIMITIVE(num_bitwiseLeftShift) {
  if (!ValidateNum(vm, args[1], "Right operand")) return false;
  uint32_t left = ToUint32(AsNum(args[0]));
  uint32_t right = ToUint32(AsNum(args[1]));
  // Both operands first go through ToUint32. Shifting a 32-bit value by 32 or more is undefined in
  // C++, so those shifts answer 0. For example, 1 << 31 gives 2147483648, while 1 << 32 gives 0.
  RETURN_NUM(right >= 32 ? 0u : static_cast<uint32_t>(left << right));
}

DEF_PRIMITIVE(num_bitwiseRightShift) {
  if (!ValidateNum(vm, args[1], "Right operand")) return false;
  uint32_t left = ToUint32(AsNum(args[0]));
  uint32_t right = ToUint32(AsNum(args[1]));
  // Logical right shift on the unsigned value, so no sign bits are copied in. -1 >> 28 gives
  // 4294967295 >> 28, which is 15.
  RETURN_NUM(right >= 32 ? 0u : static_cast<uint32_t>(left >> right));
}

// Wraps a one-argument function of the receiver. Line negate expands to -(value), the unary minus.
#define DEF_NUM_FN(name, fn) \
  DEF_PRIMITIVE(num_##name) { (void)vm; RETURN_NUM(fn(AsNum(args[0]))); }

// The Num methods abs through exp are all generated by DEF_NUM_FN; none of them takes an argument.
DEF_NUM_FN(abs, std::fabs)
DEF_NUM_FN(acos, std::acos)
DEF_NUM_FN(asin, std::asin)
DEF_NUM_FN(atan, std::atan)
DEF_NUM_FN(cbrt, std::cbrt)
DEF_NUM_FN(ceil, std::ceil)
DEF_NUM_FN(cos, std::cos)
DEF_NUM_FN(floor, std::floor)
DEF_NUM_FN(negate, -)
DEF_NUM_FN(round, std::round)
DEF_NUM_FN(sin, std::sin)
DEF_NUM_FN(sqrt, std::sqrt)
DEF_NUM_FN(tan, std::tan)
DEF_NUM_FN(log, std::log)
DEF_NUM_FN(log2, std::log2)
DEF_NUM_FN(exp, std::exp)

DEF_PRIMITIVE(num_mod) {
  // The remainder is computed by WrenNumMod once the right operand is known to be a number.
  if (!ValidateNum(vm, args[1], "Right operand")) return false;
  RETURN_NUM(WrenNumMod(AsNum(args[0]), AsNum(args[1])));
}

DEF_PRIMITIVE(num_eqeq) {
  (void)vm;
  // Comparing with a non-number answers false rather than raising an error.
  if (!IsNum(args[1])) RETURN_FALSE;
  RETURN_BOOL(AsNum(args[0]) == AsNum(args[1]));
}

DEF_PRIMITIVE(num_bangeq) {
  (void)vm;
  if (!IsNum(args[1])) RETURN_TRUE;
  RETURN_BOOL(AsNum(args[0]) != AsNum(args[1]));
}

DEF_PRIMITIVE(num_bitwiseNot) {
  (void)vm;
  // The receiver is wrapped to 32 bits before the complement, so ~0 gives 4294967295 and ~-1 gives
  // 0.
  RETURN_NUM(static_cast<uint32_t>(~ToUint32(AsNum(args[0]))));
}

DEF_PRIMITIVE(num_dotDot) {
  if (!ValidateNum(vm, args[1], "Right hand side of range")) return false;
  // The last argument marks the range as inclusive; ...(_) below passes false.
  RETURN_VAL(WrenNewRange(vm, AsNum(args[0]), AsNum(args[1]), true));
}

DEF_PRIMITIVE(num_dotDotDot) {
  if (!ValidateNum(vm, args[1], "Right hand side of range")) return false;
  RETURN_VAL(WrenNewRange(vm, AsNum(args[0]), AsNum(args[1]), false));
}

DEF_PRIMITIVE(num_atan2) {
  // The receiver is y and the argument is x, as in std::atan2, so 1.atan(0) is pi/2.
  if (!ValidateNum(vm, args[1], "x value")) return false;
  RETURN_NUM(std::atan2(AsNum(args[0]), AsNum(args[1])));
}

DEF_PRIMITIVE(num_min) {
  if (!ValidateNum(vm, args[1], "Other value")) return false;
  double value = AsNum(args[0]);
  double other = AsNum(args[1]);
  // If either value is NaN the comparison fails and other is returned.
  RETURN_NUM(value <= other ? value : other);
}

DEF_PRIMITIVE(num_max) {
  if (!ValidateNum(vm, args[1], "Other value")) return false;
  double value = AsNum(args[0]);
  double other = AsNum(args[1]);
  // Ties and NaN comparisons fail the > test, so other is returned.
  RETURN_NUM(value > other ? value : other);
}

DEF_PRIMITIVE(num_clamp) {
  if (!ValidateNum(vm, args[1], "Min value")) return false;
  if (!ValidateNum(vm, args[2], "Max value")) return false;
  double value = AsNum(args[0]);
  double min = AsNum(args[1]);
  double max = AsNum(args[2]);
  // The min test comes first, so when min > max a value below min answers min.
  double result = (value < min) ? min : ((value > max) ? max : value);
  RETURN_NUM(result);
}

DEF_PRIMITIVE(num_pow) {
  if (!ValidateNum(vm, args[1], "Power value")) return false;
  RETURN_NUM(std::pow(AsNum(args[0]), AsNum(args[1])));
}

DEF_PRIMITIVE(num_fraction) {
  (void)vm;
  double unused;
  // modf keeps the sign, so -3.5 gives -0.5.
  RETURN_NUM(std::modf(AsNum(args[0]), &unused));
}

DEF_PRIMITIVE(num_isInfinity) { (void)vm; RETURN_BOOL(std::isinf(AsNum(args[0]))); }

DEF_PRIMITIVE(num_isInteger) {
  (void)vm;
  double value = AsNum(args[0]);
  // NaN and infinities are excluded first, because trunc(inf) == inf would otherwise count them as
  // integers.
  if (std::isnan(value) || std::isinf(value)) RETURN_FALSE;
  RETURN_BOOL(std::trunc(value) == value);
}

DEF_PRIMITIVE(num_isNan) { (void)vm; RETURN_BOOL(std::isnan(AsNum(args[0]))); }

DEF_PRIMITIVE(num_sign) {
  (void)vm;
  double value = AsNum(args[0]);
  // NaN passes neither test, so it answers 0, and so does -0.
  if (value > 0) RETURN_NUM(1);
  if (value < 0) RETURN_NUM(-1);
  RETURN_NUM(0);
}

DEF_PRIMITIVE(num_toString) { RETURN_VAL(WrenNumToString(vm, AsNum(args[0]))); }

DEF_PRIMITIVE(num_truncate) {
  (void)vm;
  double integer;
  // modf stores the integer part, which rounds toward zero, so -3.7 becomes -3.
  std::modf(AsNum(args[0]), &integer);
  RETURN_NUM(integer);
}

// ---------------------------------------------------------------- Range

DEF_PRIMITIVE(range_from) { (void)vm; RETURN_NUM(AsRange(args[0])->from); }
DEF_PRIMITIVE(range_to) { (void)vm; RETURN_NUM(AsRange(args[0])->to); }
DEF_PRIMITIVE(range_min) {
  (void)vm;
  ObjRange* range = AsRange(args[0]);
  // fmin and fmax order the ends, so 5..1 reports min 1 and max 5.
  RETURN_NUM(std::fmin(range->from, range->to));
}
DEF_PRIMITIVE(range_max) {
  (void)vm;
  ObjRange* range = AsRange(args[0]);
  RETURN_NUM(std::fmax(range->from, range->to));
}
DEF_PRIMITIVE(range_isInclusive) { (void)vm; RETURN_BOOL(AsRange(args[0])->isInclusive); }

DEF_PRIMITIVE(range_iterate) {
  ObjRange* range = AsRange(args[0]);
  // Only an exclusive range with equal ends is empty; 1..1 still yields 1.
  if (range->from == range->to && !range->isInclusive) RETURN_FALSE;
  // A null iterator starts at from; later steps are handled by WrenRangeIterate.
  if (args[1] == kNullVal) RETURN_NUM(range->from);
  if (!ValidateNum(vm, args[1], "Iterator")) return false;
  RETURN_VAL(WrenRangeIterate(range, AsNum(args[1])));
}

DEF_PRIMITIVE(range_iteratorValue) {
  (void)vm;
  // The iterator already is the current number, so it is returned unchanged.
  RETURN_VAL(args[1]);
}

DEF_PRIMITIVE(range_toString) {
  ObjRange* range = AsRange(args[0]);
  Value from = WrenNumToString(vm, range->from);
  // Each formatted end stays rooted while the next allocation runs, so it cannot be collected
  // mid-format. 1..3 gives "1..3".
  WrenPushRoot(vm, AsObj(from));
  Value to = WrenNumToString(vm, range->to);
  WrenPushRoot(vm, AsObj(to));
  Value result = WrenStringFormat(vm, "@$@", from, range->isInclusive ? ".." : "...", to);
  WrenPopRoot(vm);
  WrenPopRoot(vm);
  RETURN_VAL(result);
}

// ---------------------------------------------------------------- String

DEF_PRIMITIVE(string_fromCodePoint) {
  // The code point must be a whole number from 0 through 0x10ffff.
  if (!ValidateInt(vm, args[1], "Code point")) return false;
  double codePoint = AsNum(args[1]);
  if (codePoint < 0) RETURN_ERROR("Code point cannot be negative.");
  if (codePoint > 0x10ffff) RETURN_ERROR("Code point cannot be greater than 0x10ffff.");
  RETURN_VAL(WrenStringFromCodePoint(vm, static_cast<int>(codePoint)));
}

DEF_PRIMITIVE(string_fromByte) {
  if (!ValidateInt(vm, args[1], "Byte")) return false;
  double byte = AsNum(args[1]);
  if (byte < 0) RETURN_ERROR("Byte cannot be negative.");
  // The range 0..0xff means the static_cast to uint8_t cannot truncate.
  if (byte > 0xff) RETURN_ERROR("Byte cannot be greater than 0xff.");
  RETURN_VAL(WrenStringFromByte(vm, static_cast<uint8_t>(byte)));
}

DEF_PRIMITIVE(string_byteAt) {
  ObjString* string = AsString(args[0]);
  uint32_t index = ValidateIndex(vm, args[1], string->length, "Index");
  if (index == UINT32_MAX) return false;
  // The cast to uint8_t makes bytes above 0x7f read as 128..255, whether or not char is signed.
  RETURN_NUM(static_cast<uint8_t>(string->value[index]));
}

DEF_PRIMITIVE(string_byteCount) { (void)vm; RETURN_NUM(AsString(args[0])->length); }

DEF_PRIMITIVE(string_codePointAt) {
  ObjString* string = AsString(args[0]);
  uint32_t index = ValidateIndex(vm, args[1], string->length, "Index");
  if (index == UINT32_MAX) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(string->value);
  // An index inside a multi-byte sequence, meaning a 10xxxxxx continuation byte, answers -1. Only
  // lead bytes are decoded.
  if ((bytes[index] & 0xc0) == 0x80) RETURN_NUM(-1);
  RETURN_NUM(WrenUtf8Decode(bytes + index, string->length - index));
}

DEF_PRIMITIVE(string_contains) {
  if (!ValidateString(vm, args[1], "Argument")) return false;
  // WrenStringFind answers UINT32_MAX when the needle is absent.
  RETURN_BOOL(WrenStringFind(AsString(args[0]), AsString(args[1]), 0) != UINT32_MAX);
}

DEF_PRIMITIVE(string_endsWith) {
  if (!ValidateString(vm, args[1], "Argument")) return false;
  ObjString* string = AsString(args[0]);
  ObjString* search = AsString(args[1]);
  if (search->length > string->length) RETURN_FALSE;
  // Compares the last search->length bytes. An empty search matches any string.
  RETURN_BOOL(std::memcmp(string->value + string->length - search->length, search->value, search->length) == 0);
}

DEF_PRIMITIVE(string_indexOf1) {
  if (!ValidateString(vm, args[1], "Argument")) return false;
  uint32_t index = WrenStringFind(AsString(args[0]), AsString(args[1]), 0);
  // A missing needle is reported as -1 rather than UINT32_MAX.
  RETURN_NUM(index == UINT32_MAX ? -1 : static_cast<double>(index));
}

DEF_PRIMITIVE(string_indexOf2) {
  if (!ValidateString(vm, args[1], "Argument")) return false;
  ObjString* string = AsString(args[0]);
  ObjString* search = AsString(args[1]);
  // Start is checked as an index into the receiver, so negative values count from the end.
  uint32_t start = ValidateIndex(vm, args[2], string->length, "Start");
  if (start == UINT32_MAX) return false;
  uint32_t index = WrenStringFind(string, search, start);
  RETURN_NUM(index == UINT32_MAX ? -1 : static_cast<double>(index));
}

DEF_PRIMITIVE(string_iterate) {
  ObjString* string = AsString(args[0]);
  // A null iterator starts at byte 0, or yields false for an empty string.
  if (args[1] == kNullVal) {
    if (string->length == 0) RETURN_FALSE;
    RETURN_NUM(0);
  }
  if (!ValidateInt(vm, args[1], "Iterator")) return false;
  if (AsNum(args[1]) < 0) RETURN_FALSE;
  uint32_t index = static_cast<uint32_t>(AsNum(args[1]));
  // Moves to the next lead byte, skipping continuation bytes. For "aé", stored as 61 C3 A9,
  // iterator 0 gives 1, and 1 gives false because byte 2 is a continuation and 3 is the end.
  do {
    index++;
    if (index >= string->length) RETURN_FALSE;
  } while ((string->value[index] & 0xc0) == 0x80);
  RETURN_NUM(index);
}

DEF_PRIMITIVE(string_iterateByte) {
  ObjString* string = AsString(args[0]);
  if (args[1] == kNullVal) {
    if (string->length == 0) RETURN_FALSE;
    RETURN_NUM(0);
  }
  if (!ValidateInt(vm, args[1], "Iterator")) return false;
  if (AsNum(args[1]) < 0) RETURN_FALSE;
  // Steps one byte at a time without regard to UTF-8 boundaries.
  uint32_t index = static_cast<uint32_t>(AsNum(args[1]));
  index++;
  if (index >= string->length) RETURN_FALSE;
  RETURN_NUM(index);
}

DEF_PRIMITIVE(string_iteratorValue) {
  ObjString* string = AsString(args[0]);
  uint32_t index = ValidateIndex(vm, args[1], string->length, "Iterator");
  if (index == UINT32_MAX) return false;
  // The iterator is a byte index; the code point starting there is returned as a string.
  RETURN_VAL(WrenStringCodePointAt(vm, string, index));
}

DEF_PRIMITIVE(string_startsWith) {
  if (!ValidateString(vm, args[1], "Argument")) return false;
  ObjString* string = AsString(args[0]);
  ObjString* search = AsString(args[1]);
  if (search->length > string->length) RETURN_FALSE;
  // Compares the first search->length bytes; an empty search always matches.
  RETURN_BOOL(std::memcmp(string->value, search->value, search->length) == 0);
}

DEF_PRIMITIVE(string_plus) {
  if (!ValidateString(vm, args[1], "Right operand")) return false;
  ObjString* a = AsString(args[0]);
  ObjString* b = AsString(args[1]);
  // Adding as size_t avoids wrapping two large uint32 lengths before the limit check.
  size_t length = static_cast<size_t>(a->length) + b->length;
  if (length > kMaxStringBytes) RETURN_ERROR("String is too large.");
  ObjString* result = WrenAllocateString(vm, length);
  std::memcpy(result->value, a->value, a->length);
  std::memcpy(result->value + a->length, b->value, b->length);
  WrenHashString(vm, result);
  RETURN_OBJ(result);
}

DEF_PRIMITIVE(string_subscript) {
  ObjString* string = AsString(args[0]);
  // A number index returns the code point starting at that byte. A range returns the selected
  // bytes through WrenNewStringFromRange.
  if (IsNum(args[1])) {
    uint32_t index = ValidateIndex(vm, args[1], string->length, "Subscript");
    if (index == UINT32_MAX) return false;
    RETURN_VAL(WrenStringCodePointAt(vm, string, index));
  }
  if (!IsRange(args[1])) RETURN_ERROR("Subscript must be a number or a range.");
  int step;
  uint32_t count = string->length;
  uint32_t start = CalculateRange(vm, AsRange(args[1]), &count, &step);
  if (start == UINT32_MAX) return false;
  RETURN_VAL(WrenNewStringFromRange(vm, string, static_cast<int>(start), count, step));
}

DEF_PRIMITIVE(string_toString) { (void)vm; RETURN_VAL(args[0]); }

DEF_PRIMITIVE(string_count) {
  (void)vm;
  ObjString* string = AsString(args[0]);
  uint32_t count = 0;
  // Counts bytes that are not continuation bytes, which means code points for valid UTF-8. "aé"
  // has 3 bytes and a count of 2.
  for (uint32_t i = 0; i < string->length; i++)
    if ((string->value[i] & 0xc0) != 0x80) count++;
  RETURN_NUM(count);
}

DEF_PRIMITIVE(string_times) {
  // The same message covers a non-number, a fraction and a negative count.
  if (!ValidateInt(vm, args[1], "Count") || AsNum(args[1]) < 0) {
    vm->fiber->error = WrenNewString(vm, "Count must be a non-negative integer.");
    return false;
  }
  ObjString* string = AsString(args[0]);
  // An empty receiver is returned itself for any count, so no size work is needed.
  if (string->length == 0) RETURN_VAL(args[0]);
  // The product is taken in double so that a large count cannot wrap before the limit check. "ab"
  // * 3 needs 6 bytes.
  double total = AsNum(args[1]) * string->length;
  if (total > static_cast<double>(kMaxStringBytes)) RETURN_ERROR("String is too large.");
  size_t count = static_cast<size_t>(AsNum(args[1]));
  ObjString* result = WrenAllocateString(vm, static_cast<size_t>(total));
  for (size_t i = 0; i < count; i++) std::memcpy(result->value + i * string->length, string->value, string->length);
  WrenHashString(vm, result);
  RETURN_OBJ(result);
}

DEF_PRIMITIVE(string_split) {
  // An empty delimiter is rejected, because the search would then never advance.
  if (!IsString(args[1]) || AsString(args[1])->length == 0) RETURN_ERROR("Delimiter must be a non-empty string.");
  ObjString* string = AsString(args[0]);
  ObjString* delimiter = AsString(args[1]);
  ObjList* result = WrenNewList(vm, 0);
  // The result list is rooted because each part below allocates and could trigger a collection.
  WrenPushRoot(vm, &result->obj);
  uint32_t start = 0;
  for (;;) {
    uint32_t index = WrenStringFind(string, delimiter, start);
    // The last part runs to the end of the string. A trailing delimiter therefore adds an empty
    // final part: "a,b," gives "a", "b" and "".
    uint32_t end = index == UINT32_MAX ? string->length : index;
    Value part = WrenNewStringLength(vm, string->value + start, end - start);
    WrenListInsert(vm, result, part, result->elements.count);
    if (index == UINT32_MAX) break;
    // The search resumes after the delimiter, so matches never overlap.
    start = index + delimiter->length;
  }
  WrenPopRoot(vm);
  RETURN_OBJ(result);
}

DEF_PRIMITIVE(string_replace) {
  // An empty "from" is rejected, because the loop would never advance.
  if (!IsString(args[1]) || AsString(args[1])->length == 0) RETURN_ERROR("From must be a non-empty string.");
  if (!ValidateString(vm, args[2], "To")) return false;
  ObjString* string = AsString(args[0]);
  ObjString* from = AsString(args[1]);
  ObjString* to = AsString(args[2]);
  // The output is built in a std::string, and one VM string is allocated at the end.
  std::string out;
  uint32_t start = 0;
  for (;;) {
    uint32_t index = WrenStringFind(string, from, start);
    if (index == UINT32_MAX) {
      out.append(string->value + start, string->length - start);
      break;
    }
    out.append(string->value + start, index - start);
    out.append(to->value, to->length);
    start = index + from->length;
    // The size is rechecked after each replacement, so a growing result stops with an error.
    if (out.size() > kMaxStringBytes) RETURN_ERROR("String is too large.");
  }
  RETURN_VAL(WrenNewStringLength(vm, out.data(), out.size()));
}

// Trims code points from either end while they belong to chars. For each code point found, chars
// is scanned byte by byte, and for multi-byte code points its bytes must also appear together in
// chars.
bool TrimString(WrenVM* vm, Value* args, bool trimStart, bool trimEnd, const char* chars, uint32_t charsLength) {
  ObjString* string = AsString(args[0]);
  auto isTrimmed = [&](uint8_t c) {
    for (uint32_t i = 0; i < charsLength; i++)
      if (static_cast<uint8_t>(chars[i]) == c) return true;
    return false;
  };
  // Multi-byte characters are trimmed as whole code points when every byte of them is in the set.
  uint32_t start = 0;
  uint32_t end = string->length;
  if (trimStart) {
    while (start < end) {
      // n becomes the byte length of the code point starting at start, counted as one lead byte
      // plus the continuation bytes that follow.
      uint32_t n = 1;
      while (start + n < end && (string->value[start + n] & 0xc0) == 0x80) n++;
      bool all = true;
      for (uint32_t i = 0; i < n; i++) all = all && isTrimmed(static_cast<uint8_t>(string->value[start + i]));
      // A multi-byte character is trimmed only when its full byte sequence appears in chars, so
      // stray bytes from other characters in the set do not match.
      if (!all || (n > 1 && std::string_view(chars, charsLength).find(std::string_view(string->value + start, n)) == std::string_view::npos)) break;
      start += n;
    }
  }
  if (trimEnd) {
    while (end > start) {
      // Steps back from the last byte over continuation bytes to the lead byte, never moving
      // before start.
      uint32_t s = end - 1;
      while (s > start && (string->value[s] & 0xc0) == 0x80) s--;
      uint32_t n = end - s;
      bool all = true;
      for (uint32_t i = 0; i < n; i++) all = all && isTrimmed(static_cast<uint8_t>(string->value[s + i]));
      if (!all || (n > 1 && std::string_view(chars, charsLength).find(std::string_view(string->value + s, n)) == std::string_view::npos)) break;
      end = s;
    }
  }
  // The kept part is copied into a new string, even when nothing was trimmed.
  RETURN_VAL(WrenNewStringLength(vm, string->value + start, end - start));
}

// Tab, carriage return, newline and space; the length 4 passed below must match this list.
constexpr const char* kWhitespace = "\t\r\n ";

DEF_PRIMITIVE(string_trim) { return TrimString(vm, args, true, true, kWhitespace, 4); }
DEF_PRIMITIVE(string_trimStart) { return TrimString(vm, args, true, false, kWhitespace, 4); }
DEF_PRIMITIVE(string_trimEnd) { return TrimString(vm, args, false, true, kWhitespace, 4); }
DEF_PRIMITIVE(string_trim1) {
  if (!ValidateString(vm, args[1], "Characters")) return false;
  return TrimString(vm, args, true, true, AsString(args[1])->value, AsString(args[1])->length);
}
DEF_PRIMITIVE(string_trimStart1) {
  if (!ValidateString(vm, args[1], "Characters")) return false;
  return TrimString(vm, args, true, false, AsString(args[1])->value, AsString(args[1])->length);
}
DEF_PRIMITIVE(string_trimEnd1) {
  if (!ValidateString(vm, args[1], "Characters")) return false;
  return TrimString(vm, args, false, true, AsString(args[1])->value, AsString(args[1])->length);
}

// ---------------------------------------------------------------- System

DEF_PRIMITIVE(system_clock) {
  (void)vm;
  // The function-local static is set on the first call. Clock values are seconds since then,
  // shared by every VM in the process.
  static const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  RETURN_NUM(elapsed.count());
}

DEF_PRIMITIVE(system_gc) {
  // Runs a collection at once and answers null.
  WrenCollect(vm);
  RETURN_NULL;
}

DEF_PRIMITIVE(system_writeString) {
  if (!ValidateString(vm, args[1], "Argument")) return false;
  ObjString* text = AsString(args[1]);
  // writeBytesFn, which also receives the length, takes precedence over config.writeFn. When
  // neither is set the text is dropped, and the argument is still returned.
  if (vm->writeBytesFn != nullptr) {
    vm->writeBytesFn(vm, text->value, text->length);
  } else if (vm->config.writeFn != nullptr) {
    vm->config.writeFn(vm, text->value);
  }
  RETURN_VAL(args[1]);
}

// ---------------------------------------------------------------- bootstrapping

void BindPrimitive(WrenVM* vm, ObjClass* cls, const char* signature, PrimitiveFn fn) {
  // Ensure interns the signature, so the same signature on different classes shares one symbol.
  int symbol = vm->methodNames.Ensure(signature);
  Method method;
  method.type = MethodType::Primitive;
  method.as.primitive = fn;
  WrenBindMethod(vm, cls, symbol, method);
}

void FunctionCall(WrenVM* vm, ObjClass* cls, const char* signature) {
  int symbol = vm->methodNames.Ensure(signature);
  Method method;
  // Marks the method as a direct function call, with no primitive attached.
  method.type = MethodType::FunctionCall;
  method.as.primitive = nullptr;
  WrenBindMethod(vm, cls, symbol, method);
}

// Creates a class with no fields and defines it under its name in the module. The name string and
// the class are each rooted while the next allocation runs.
ObjClass* DefineClass(WrenVM* vm, ObjModule* module, const char* name) {
  Value nameString = WrenNewString(vm, name);
  WrenPushRoot(vm, AsObj(nameString));
  ObjClass* cls = WrenNewSingleClass(vm, 0, AsString(nameString));
  WrenPushRoot(vm, &cls->obj);
  WrenDefineVariable(vm, module, name, std::strlen(name), ObjVal(cls), nullptr);
  WrenPopRoot(vm);
  WrenPopRoot(vm);
  return cls;
}

ObjClass* CoreClass(WrenVM* vm, ObjModule* core, const char* name) {
  // Looks up a class that the core Wren source defined. AsClass assumes the variable really holds
  // a class.
  return AsClass(WrenFindVariable(vm, core, name));
}

}  // namespace

// Binds the primitive prim_<name> to the given signature on cls.
#define PRIMITIVE(cls, sig, name) BindPrimitive(vm, cls, sig, prim_##name)

// Builds the core module: its classes from the embedded Wren source, then every primitive bound by class and
// signature. Long because it is the one binding table of the core library.
void WrenInitializeCore(WrenVM* vm) {
  // The core module is rooted until the module map holds it, since WrenMapSet may allocate.
  ObjModule* coreModule = WrenNewModule(vm, nullptr);
  WrenPushRoot(vm, &coreModule->obj);
  // The core module's key in the module map is null.
  WrenMapSet(vm, vm->modules, kNullVal, ObjVal(coreModule));
  WrenPopRoot(vm);

  vm->objectClass = DefineClass(vm, coreModule, "Object");
  PRIMITIVE(vm->objectClass, "!", object_not);
  PRIMITIVE(vm->objectClass, "==(_)", object_eqeq);
  PRIMITIVE(vm->objectClass, "!=(_)", object_bangeq);
  PRIMITIVE(vm->objectClass, "is(_)", object_is);
  PRIMITIVE(vm->objectClass, "toString", object_toString);
  PRIMITIVE(vm->objectClass, "type", object_type);

  // Class is made a subclass of Object before any metaclass exists.
  vm->classClass = DefineClass(vm, coreModule, "Class");
  WrenBindSuperclass(vm, vm->classClass, vm->objectClass);
  PRIMITIVE(vm->classClass, "name", class_name);
  PRIMITIVE(vm->classClass, "supertype", class_supertype);
  PRIMITIVE(vm->classClass, "toString", class_toString);
  PRIMITIVE(vm->classClass, "attributes", class_attributes);

  // The metaclass links are wired by hand to form the cycle: Object's class is its metaclass, that
  // metaclass's class is Class, and Class's class is Class itself.
  ObjClass* objectMetaclass = DefineClass(vm, coreModule, "Object metaclass");
  vm->objectClass->obj.classObj = objectMetaclass;
  objectMetaclass->obj.classObj = vm->classClass;
  vm->classClass->obj.classObj = vm->classClass;
  WrenBindSuperclass(vm, objectMetaclass, vm->classClass);
  // same(_,_) goes on the metaclass, so it is called as Object.same(a, b).
  PRIMITIVE(objectMetaclass, "same(_,_)", object_same);

  // The rest of the classes are defined in Wren source; run it now.
  ObjClosure* closure = WrenCompileInModule(vm, kNullVal, kWrenCoreSource, false, true);
  // The core library compiles and runs unless memory runs out; wrenNewVM then gives no VM.
  if (closure == nullptr) throw WrenOutOfMemory{};
  // The closure is rooted while the fiber that will run it is allocated.
  WrenPushRoot(vm, &closure->obj);
  ObjFiber* fiber = WrenNewFiber(vm, closure);
  WrenPopRoot(vm);
  // Any result other than success during bootstrap is treated as running out of memory.
  if (WrenRunInterpreter(vm, fiber) != WREN_RESULT_SUCCESS) throw WrenOutOfMemory{};
  // Leaves no current fiber once the bootstrap fiber has finished.
  vm->fiber = nullptr;

  // Bool and the classes after it exist only once the core source has run, so their primitives are
  // bound here.
  vm->boolClass = CoreClass(vm, coreModule, "Bool");
  PRIMITIVE(vm->boolClass, "toString", bool_toString);
  PRIMITIVE(vm->boolClass, "!", bool_not);

  vm->fiberClass = CoreClass(vm, coreModule, "Fiber");
  // Fiber.new, abort, current, suspend and yield are static methods, so they go on the metaclass.
  // Call, transfer and try go on instances.
  PRIMITIVE(vm->fiberClass->obj.classObj, "new(_)", fiber_new);
  PRIMITIVE(vm->fiberClass->obj.classObj, "abort(_)", fiber_abort);
  PRIMITIVE(vm->fiberClass->obj.classObj, "current", fiber_current);
  PRIMITIVE(vm->fiberClass->obj.classObj, "suspend()", fiber_suspend);
  PRIMITIVE(vm->fiberClass->obj.classObj, "yield()", fiber_yield);
  PRIMITIVE(vm->fiberClass->obj.classObj, "yield(_)", fiber_yield1);
  PRIMITIVE(vm->fiberClass, "call()", fiber_call);
  PRIMITIVE(vm->fiberClass, "call(_)", fiber_call1);
  PRIMITIVE(vm->fiberClass, "error", fiber_error);
  PRIMITIVE(vm->fiberClass, "isDone", fiber_isDone);
  PRIMITIVE(vm->fiberClass, "transfer()", fiber_transfer);
  PRIMITIVE(vm->fiberClass, "transfer(_)", fiber_transfer1);
  PRIMITIVE(vm->fiberClass, "transferError(_)", fiber_transferError);
  PRIMITIVE(vm->fiberClass, "try()", fiber_try);
  PRIMITIVE(vm->fiberClass, "try(_)", fiber_try1);

  vm->fnClass = CoreClass(vm, coreModule, "Fn");
  PRIMITIVE(vm->fnClass->obj.classObj, "new(_)", fn_new);
  PRIMITIVE(vm->fnClass, "arity", fn_arity);
  // Binds call() and then, through the loop, call(_) up to sixteen "_" parameters. i = 1 gives
  // "call(_)", and each pass appends ",_".
  FunctionCall(vm, vm->fnClass, "call()");
  std::string sig = "call(_";
  for (int i = 1; i <= 16; i++) {
    FunctionCall(vm, vm->fnClass, (sig + ")").c_str());
    sig += ",_";
  }
  PRIMITIVE(vm->fnClass, "toString", fn_toString);

  vm->nullClass = CoreClass(vm, coreModule, "Null");
  PRIMITIVE(vm->nullClass, "!", null_not);
  PRIMITIVE(vm->nullClass, "toString", null_toString);

  vm->numClass = CoreClass(vm, coreModule, "Num");
  // Num's static members are bound on its metaclass.
  ObjClass* numMeta = vm->numClass->obj.classObj;
  PRIMITIVE(numMeta, "fromString(_)", num_fromString);
  PRIMITIVE(numMeta, "infinity", num_infinity);
  PRIMITIVE(numMeta, "nan", num_nan);
  PRIMITIVE(numMeta, "pi", num_pi);
  PRIMITIVE(numMeta, "tau", num_tau);
  PRIMITIVE(numMeta, "largest", num_largest);
  PRIMITIVE(numMeta, "smallest", num_smallest);
  PRIMITIVE(numMeta, "maxSafeInteger", num_maxSafeInteger);
  PRIMITIVE(numMeta, "minSafeInteger", num_minSafeInteger);
  PRIMITIVE(vm->numClass, "-(_)", num_minus);
  PRIMITIVE(vm->numClass, "+(_)", num_plus);
  PRIMITIVE(vm->numClass, "*(_)", num_multiply);
  PRIMITIVE(vm->numClass, "/(_)", num_divide);
  PRIMITIVE(vm->numClass, "<(_)", num_lt);
  PRIMITIVE(vm->numClass, ">(_)", num_gt);
  PRIMITIVE(vm->numClass, "<=(_)", num_lte);
  PRIMITIVE(vm->numClass, ">=(_)", num_gte);
  PRIMITIVE(vm->numClass, "&(_)", num_bitwiseAnd);
  PRIMITIVE(vm->numClass, "|(_)", num_bitwiseOr);
  PRIMITIVE(vm->numClass, "^(_)", num_bitwiseXor);
  PRIMITIVE(vm->numClass, "<<(_)", num_bitwiseLeftShift);
  PRIMITIVE(vm->numClass, ">>(_)", num_bitwiseRightShift);
  PRIMITIVE(vm->numClass, "abs", num_abs);
  PRIMITIVE(vm->numClass, "acos", num_acos);
  PRIMITIVE(vm->numClass, "asin", num_asin);
  PRIMITIVE(vm->numClass, "atan", num_atan);
  PRIMITIVE(vm->numClass, "cbrt", num_cbrt);
  PRIMITIVE(vm->numClass, "ceil", num_ceil);
  PRIMITIVE(vm->numClass, "cos", num_cos);
  PRIMITIVE(vm->numClass, "floor", num_floor);
  PRIMITIVE(vm->numClass, "-", num_negate);
  PRIMITIVE(vm->numClass, "round", num_round);
  PRIMITIVE(vm->numClass, "min(_)", num_min);
  PRIMITIVE(vm->numClass, "max(_)", num_max);
  PRIMITIVE(vm->numClass, "clamp(_,_)", num_clamp);
  PRIMITIVE(vm->numClass, "sin", num_sin);
  PRIMITIVE(vm->numClass, "sqrt", num_sqrt);
  PRIMITIVE(vm->numClass, "tan", num_tan);
  PRIMITIVE(vm->numClass, "log", num_log);
  PRIMITIVE(vm->numClass, "log2", num_log2);
  PRIMITIVE(vm->numClass, "exp", num_exp);
  PRIMITIVE(vm->numClass, "%(_)", num_mod);
  PRIMITIVE(vm->numClass, "~", num_bitwiseNot);
  PRIMITIVE(vm->numClass, "..(_)", num_dotDot);
  PRIMITIVE(vm->numClass, "...(_)", num_dotDotDot);
  PRIMITIVE(vm->numClass, "atan(_)", num_atan2);
  PRIMITIVE(vm->numClass, "pow(_)", num_pow);
  PRIMITIVE(vm->numClass, "fraction", num_fraction);
  PRIMITIVE(vm->numClass, "isInfinity", num_isInfinity);
  PRIMITIVE(vm->numClass, "isInteger", num_isInteger);
  PRIMITIVE(vm->numClass, "isNan", num_isNan);
  PRIMITIVE(vm->numClass, "sign", num_sign);
  PRIMITIVE(vm->numClass, "toString", num_toString);
  PRIMITIVE(vm->numClass, "truncate", num_truncate);
  PRIMITIVE(vm->numClass, "==(_)", num_eqeq);
  PRIMITIVE(vm->numClass, "!=(_)", num_bangeq);

  vm->stringClass = CoreClass(vm, coreModule, "String");
  // fromCodePoint and fromByte are static methods, so they go on String's metaclass.
  PRIMITIVE(vm->stringClass->obj.classObj, "fromCodePoint(_)", string_fromCodePoint);
  PRIMITIVE(vm->stringClass->obj.classObj, "fromByte(_)", string_fromByte);
  PRIMITIVE(vm->stringClass, "+(_)", string_plus);
  PRIMITIVE(vm->stringClass, "[_]", string_subscript);
  PRIMITIVE(vm->stringClass, "byteAt_(_)", string_byteAt);
  PRIMITIVE(vm->stringClass, "byteCount_", string_byteCount);
  PRIMITIVE(vm->stringClass, "codePointAt_(_)", string_codePointAt);
  PRIMITIVE(vm->stringClass, "contains(_)", string_contains);
  PRIMITIVE(vm->stringClass, "count", string_count);
  PRIMITIVE(vm->stringClass, "endsWith(_)", string_endsWith);
  PRIMITIVE(vm->stringClass, "indexOf(_)", string_indexOf1);
  PRIMITIVE(vm->stringClass, "indexOf(_,_)", string_indexOf2);
  PRIMITIVE(vm->stringClass, "iterate(_)", string_iterate);
  PRIMITIVE(vm->stringClass, "iterateByte_(_)", string_iterateByte);
  PRIMITIVE(vm->stringClass, "iteratorValue(_)", string_iteratorValue);
  PRIMITIVE(vm->stringClass, "startsWith(_)", string_startsWith);
  PRIMITIVE(vm->stringClass, "toString", string_toString);
  PRIMITIVE(vm->stringClass, "*(_)", string_times);
  PRIMITIVE(vm->stringClass, "split(_)", string_split);
  PRIMITIVE(vm->stringClass, "replace(_,_)", string_replace);
  PRIMITIVE(vm->stringClass, "trim()", string_trim);
  PRIMITIVE(vm->stringClass, "trim(_)", string_trim1);
  PRIMITIVE(vm->stringClass, "trimStart()", string_trimStart);
  PRIMITIVE(vm->stringClass, "trimStart(_)", string_trimStart1);
  PRIMITIVE(vm->stringClass, "trimEnd()", string_trimEnd);
  PRIMITIVE(vm->stringClass, "trimEnd(_)", string_trimEnd1);

  vm->listClass = CoreClass(vm, coreModule, "List");
  // List constructors go on the metaclass, and element methods on List itself.
  PRIMITIVE(vm->listClass->obj.classObj, "new()", list_new);
  PRIMITIVE(vm->listClass->obj.classObj, "filled(_,_)", list_filled);
  PRIMITIVE(vm->listClass, "[_]", list_subscript);
  PRIMITIVE(vm->listClass, "[_]=(_)", list_subscriptSetter);
  PRIMITIVE(vm->listClass, "add(_)", list_add);
  PRIMITIVE(vm->listClass, "addCore_(_)", list_addCore);
  PRIMITIVE(vm->listClass, "clear()", list_clear);
  PRIMITIVE(vm->listClass, "count", list_count);
  PRIMITIVE(vm->listClass, "insert(_,_)", list_insert);
  PRIMITIVE(vm->listClass, "iterate(_)", list_iterate);
  PRIMITIVE(vm->listClass, "iteratorValue(_)", list_iteratorValue);
  PRIMITIVE(vm->listClass, "removeAt(_)", list_removeAt);
  PRIMITIVE(vm->listClass, "remove(_)", list_removeValue);
  PRIMITIVE(vm->listClass, "indexOf(_)", list_indexOf);
  PRIMITIVE(vm->listClass, "swap(_,_)", list_swap);
  PRIMITIVE(vm->listClass, "joinStrings_(_)", list_joinStrings);

  vm->mapClass = CoreClass(vm, coreModule, "Map");
  PRIMITIVE(vm->mapClass->obj.classObj, "new()", map_new);
  PRIMITIVE(vm->mapClass, "[_]", map_subscript);
  PRIMITIVE(vm->mapClass, "[_]=(_)", map_subscriptSetter);
  PRIMITIVE(vm->mapClass, "addCore_(_,_)", map_addCore);
  PRIMITIVE(vm->mapClass, "clear()", map_clear);
  PRIMITIVE(vm->mapClass, "containsKey(_)", map_containsKey);
  PRIMITIVE(vm->mapClass, "count", map_count);
  PRIMITIVE(vm->mapClass, "remove(_)", map_remove);
  PRIMITIVE(vm->mapClass, "iterate(_)", map_iterate);
  PRIMITIVE(vm->mapClass, "keyIteratorValue_(_)", map_keyIteratorValue);
  PRIMITIVE(vm->mapClass, "valueIteratorValue_(_)", map_valueIteratorValue);

  vm->rangeClass = CoreClass(vm, coreModule, "Range");
  PRIMITIVE(vm->rangeClass, "from", range_from);
  PRIMITIVE(vm->rangeClass, "to", range_to);
  PRIMITIVE(vm->rangeClass, "min", range_min);
  PRIMITIVE(vm->rangeClass, "max", range_max);
  PRIMITIVE(vm->rangeClass, "isInclusive", range_isInclusive);
  PRIMITIVE(vm->rangeClass, "iterate(_)", range_iterate);
  PRIMITIVE(vm->rangeClass, "iteratorValue(_)", range_iteratorValue);
  PRIMITIVE(vm->rangeClass, "toString", range_toString);

  ObjClass* systemClass = CoreClass(vm, coreModule, "System");
  PRIMITIVE(systemClass->obj.classObj, "clock", system_clock);
  PRIMITIVE(systemClass->obj.classObj, "gc()", system_gc);
  PRIMITIVE(systemClass->obj.classObj, "writeString_(_)", system_writeString);

  // Objects made before their class existed get it now.
  WrenHeapForEach(vm, [](WrenVM* v, Obj* obj, void*) {
    // Objects that already have a class are left alone. Types not named below stay without one.
    if (obj->classObj != nullptr) return;
    switch (obj->type) {
      case ObjType::String: obj->classObj = v->stringClass; break;
      case ObjType::Fn: case ObjType::Closure: obj->classObj = v->fnClass; break;
      case ObjType::List: obj->classObj = v->listClass; break;
      case ObjType::Map: obj->classObj = v->mapClass; break;
      case ObjType::Range: obj->classObj = v->rangeClass; break;
      case ObjType::Fiber: obj->classObj = v->fiberClass; break;
      default: break;
    }
  }, nullptr);
}
