#ifndef wren_ext_h
#define wren_ext_h

// Extensions of this VM beyond the Wren 0.4.0 API, for hosts that need them. wren.h keeps 0.4.0's shape.

#include "wren.h"

#ifdef __cplusplus
extern "C" {
#endif

// The module and line of the script code that called the running foreign method (the line of the call
// itself). Returns false, leaving the outputs untouched, when no script code is running.
WREN_API bool wrenGetCallerLocation(WrenVM* vm, const char** module, int* line);

// Calls [method] from inside a foreign method on a fiber of its own. The receiver and arguments are read
// from slots [firstSlot] .. [firstSlot] + arity; on success the result is stored in [resultSlot]. The
// running fiber and its slots are restored afterwards, and a runtime error in the call is reported through
// the error callback and returned as WREN_RESULT_RUNTIME_ERROR without aborting the caller.
WREN_API WrenInterpretResult wrenCallNested(WrenVM* vm, WrenHandle* method, int firstSlot, int resultSlot);

// Whether the values in two slots are the same object (Object.same).
WREN_API bool wrenSlotsSame(WrenVM* vm, int slotA, int slotB);

// Whether the value in [objectSlot] is an instance of the class in [classSlot] or of one of its subclasses.
WREN_API bool wrenSlotIsInstanceOf(WrenVM* vm, int objectSlot, int classSlot);

// Reads up to [count] elements of the List in [listSlot], from index [first] on, into [out] as floats, in
// one call in place of a wrenGetListElement and wrenGetSlotDouble per element. Reading stops at the end of
// the List or at the first element that is not a Num, which is not read. A NaN gives 0 and a value beyond
// float's range (an infinity included) the largest float of its sign. Returns how many floats were written:
// 0 when the slot holds no List, [first] is negative or past the end, or [count] is not positive.
WREN_API int wrenGetListFloats(WrenVM* vm, int listSlot, int first, int count, float* out);

#ifdef __cplusplus
}
#endif

#endif
