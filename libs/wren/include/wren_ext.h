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

// Receives every text the VM writes (System.print, System.write) whole, as [length] bytes at [text], which
// may hold NUL bytes: WrenWriteFn's NUL-terminated text ends at the first of them, and whatever a script
// printed after it would be lost. The text is also NUL-terminated after its [length] bytes.
typedef void (*WrenWriteBytesFn)(WrenVM* vm, const char* text, size_t length);

// Installs [write], which then receives the VM's output in place of the configuration's writeFn. A null
// [write] gives the output back to writeFn.
WREN_API void wrenSetWriteBytesFn(WrenVM* vm, WrenWriteBytesFn write);

// Receives every error the VM reports, as WrenErrorFn does, with the message whole, as [length] bytes at
// [message], which may hold NUL bytes: a runtime error's message is any String a script aborts a fiber with,
// and WrenErrorFn's NUL-terminated text ends at the first NUL byte in it. The message is also NUL-terminated
// after its [length] bytes. [module] is as WrenErrorFn gets it.
typedef void (*WrenErrorBytesFn)(WrenVM* vm, WrenErrorType type, const char* module, int line, const char* message,
                                 size_t length);

// Installs [error], which then receives the VM's errors in place of the configuration's errorFn. A null
// [error] gives the errors back to errorFn.
WREN_API void wrenSetErrorBytesFn(WrenVM* vm, WrenErrorBytesFn error);

// Limits how long script code may run in each outermost call into the VM (wrenInterpret, wrenCall): the
// budget of [seconds] starts when such a call starts and covers everything it runs, nested calls included.
// Past it the running script gets the runtime error [message] (copied), which no fiber can catch, and the
// call returns WREN_RESULT_RUNTIME_ERROR; the VM stays usable and the next call gets a fresh budget. Zero, a
// negative or a non-finite [seconds] removes the budget (the default). The clock is read every 1024 calls or
// backward jumps, after every foreign method, and at the first call or backward jump after a garbage
// collection, so a loop runs past its budget by at most one foreign method or one collection (and the
// clock's resolution of a few milliseconds).
WREN_API void wrenSetTimeBudget(WrenVM* vm, double seconds, const char* message);

// Asked by the VM whether the host wants the running script stopped (the user closed the window, the
// process was told to end). Must not call into the VM.
typedef bool (*WrenInterruptFn)(WrenVM* vm);

// Installs [check], which the VM calls while script code runs, at the time budget's clock readings and at
// most every 10 milliseconds; no call that ends sooner asks it. When it returns true, the running script
// gets the runtime error [message] (copied), which no fiber can catch, and the outermost call returns
// WREN_RESULT_RUNTIME_ERROR, exactly as a passed time budget ends it; the next call starts afresh. A null
// [check] removes it.
WREN_API void wrenSetInterruptCheck(WrenVM* vm, WrenInterruptFn check, const char* message);

// Counts [bytes] of host memory that script objects hold (a foreign object's payload, for example) as part
// of the VM's heap, so that garbage holding much of it is collected in time and maxHeapSize bounds the VM's
// memory and the host's together. When the bytes would not fit under maxHeapSize even after a collection,
// nothing is counted and false is returned, and the caller should refuse to make what needed them (for
// example with the runtime error "Out of memory."). The call may collect garbage, running finalizers, so it
// must not be made from a finalizer; false also for a VM that is being freed.
WREN_API bool wrenReserveExternalBytes(WrenVM* vm, size_t bytes);

// Stops counting [bytes] reserved with wrenReserveExternalBytes (never more than are reserved in all).
// Never collects: finalizers may call it.
WREN_API void wrenReleaseExternalBytes(WrenVM* vm, size_t bytes);

// The bytes reserved and not yet released; 0 for a null VM.
WREN_API size_t wrenGetExternalBytes(WrenVM* vm);

// How many index slots finding every key of the Map in [mapSlot] once looks at: its count when no two keys
// share a run of slots, up to count * (count + 1) / 2 when all of them do. A measure of how well the Map's
// keys spread (a Map holding only the keys first, first + 1, ... needs no index and gives its count); 0 when
// the slot holds no Map.
WREN_API size_t wrenGetMapProbeCount(WrenVM* vm, int mapSlot);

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
