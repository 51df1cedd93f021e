#ifndef wren_h
#define wren_h

#include <stdarg.h>
#include <stdlib.h>
#include <stdbool.h>

// The Wren semantic version number components.
#define WREN_VERSION_MAJOR 0
#define WREN_VERSION_MINOR 4
#define WREN_VERSION_PATCH 0

// A human-friendly string representation of the version.
#define WREN_VERSION_STRING "0.4.0"

// A monotonically increasing numeric representation of the version number.
#define WREN_VERSION_NUMBER (WREN_VERSION_MAJOR * 1000000 + \
                             WREN_VERSION_MINOR * 1000 + \
                             WREN_VERSION_PATCH)

#ifndef WREN_API
  #define WREN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A single virtual machine for executing Wren code. All state of an interpreter lives here.
typedef struct WrenVM WrenVM;

// A handle to a Wren object. Until it is released, the object it refers to is not collected.
typedef struct WrenHandle WrenHandle;

// The allocation function used for all of the VM's memory: [memory] NULL allocates [newSize] bytes,
// [newSize] zero frees [memory] (and returns NULL), otherwise the block is resized.
typedef void* (*WrenReallocateFn)(void* memory, size_t newSize, void* userData);

// A function callable from Wren code, but implemented in C.
typedef void (*WrenForeignMethodFn)(WrenVM* vm);

// Frees the resources of a foreign object. It receives the object's data and must not touch the VM.
typedef void (*WrenFinalizerFn)(void* data);

// Gives the canonical name of the module [name] imported from the module [importer]. Returning [name]
// itself means it is used as is; any other non-NULL pointer is owned (and freed) by the VM; NULL is an error.
typedef const char* (*WrenResolveModuleFn)(WrenVM* vm,
    const char* importer, const char* name);

// Forward declare.
struct WrenLoadModuleResult;

// Called once the VM has finished with the source of a loaded module.
typedef void (*WrenLoadModuleCompleteFn)(WrenVM* vm, const char* name,
    struct WrenLoadModuleResult result);

// The result of a loadModuleFn call. [source] is the module's source code; [onComplete], when set, is called
// once the VM no longer needs it. [userData] is passed back through [onComplete].
typedef struct WrenLoadModuleResult
{
  const char* source;
  WrenLoadModuleCompleteFn onComplete;
  void* userData;
} WrenLoadModuleResult;

// Loads and returns the source code for the module [name].
typedef WrenLoadModuleResult (*WrenLoadModuleFn)(WrenVM* vm, const char* name);

// Returns a pointer to a foreign method on [className] in [module] with [signature].
typedef WrenForeignMethodFn (*WrenBindForeignMethodFn)(WrenVM* vm,
    const char* module, const char* className, bool isStatic,
    const char* signature);

// Displays a string of text to the user.
typedef void (*WrenWriteFn)(WrenVM* vm, const char* text);

typedef enum
{
  // A syntax or resolution error detected at compile time.
  WREN_ERROR_COMPILE,

  // The error message for a runtime error.
  WREN_ERROR_RUNTIME,

  // One entry of a runtime error's stack trace.
  WREN_ERROR_STACK_TRACE
} WrenErrorType;

// Reports an error to the user.
//
// A compile error is reported once with the module, the line and the compiler's message. A runtime error is
// reported once with WREN_ERROR_RUNTIME, no module, line -1 and the message, then once per stack frame with
// WREN_ERROR_STACK_TRACE, the frame's module and line, and the function's name as the message.
typedef void (*WrenErrorFn)(
    WrenVM* vm, WrenErrorType type, const char* module, int line,
    const char* message);

typedef struct
{
  // Called when a foreign object is created. It must call wrenSetSlotNewForeign() exactly once.
  WrenForeignMethodFn allocate;

  // Called when the foreign object is collected (or the VM is freed). May be NULL.
  WrenFinalizerFn finalize;
} WrenForeignClassMethods;

// Returns the allocator and finalizer of the foreign class [className] in [module].
typedef WrenForeignClassMethods (*WrenBindForeignClassFn)(
    WrenVM* vm, const char* module, const char* className);

typedef struct
{
  // The allocation callback. If NULL, realloc() and free() are used.
  WrenReallocateFn reallocateFn;

  // Canonicalises imported module names. If NULL, names are used as written.
  WrenResolveModuleFn resolveModuleFn;

  // Loads the source of an imported module. When it gives no source, the built-in "meta" and "random"
  // modules are used for those names; any other name is a runtime error.
  WrenLoadModuleFn loadModuleFn;

  // Binds foreign methods when a class that declares them is defined.
  WrenBindForeignMethodFn bindForeignMethodFn;

  // Binds the allocator and finalizer of foreign classes.
  WrenBindForeignClassFn bindForeignClassFn;

  // Receives the text of System.print() and friends. If NULL, the text is discarded.
  WrenWriteFn writeFn;

  // Receives compile and runtime errors. If NULL, errors are not reported.
  WrenErrorFn errorFn;

  // Bytes allocated before the first garbage collection. If zero, 10MB.
  size_t initialHeapSize;

  // The smallest heap size the collector shrinks to. If zero, 1MB.
  size_t minHeapSize;

  // Growth of the heap after a collection, as a percentage of the memory still in use. If zero, 50.
  int heapGrowthPercent;

  // User-defined data associated with the VM.
  void* userData;

  // An extension of this VM: the most memory the VM may hold (objects, fiber stacks and their buffers), in
  // bytes. An allocation past it, or one the reallocateFn refuses by returning NULL, is the runtime error
  // "Out of memory." in the script that asked for it; the VM stays usable. If zero, there is no limit.
  size_t maxHeapSize;

} WrenConfiguration;

typedef enum
{
  WREN_RESULT_SUCCESS,
  WREN_RESULT_COMPILE_ERROR,
  WREN_RESULT_RUNTIME_ERROR
} WrenInterpretResult;

// The low-level representation type of the value in a slot.
typedef enum
{
  WREN_TYPE_BOOL,
  WREN_TYPE_NUM,
  WREN_TYPE_FOREIGN,
  WREN_TYPE_LIST,
  WREN_TYPE_MAP,
  WREN_TYPE_NULL,
  WREN_TYPE_STRING,

  // The object is of a type that isn't accessible by the C API.
  WREN_TYPE_UNKNOWN
} WrenType;

// Get the current wren version number.
WREN_API int wrenGetVersionNumber(void);

// Initializes [configuration] with all of its default values.
WREN_API void wrenInitConfiguration(WrenConfiguration* configuration);

// Creates a new VM from [configuration] (copied), or with the defaults when it is NULL.
WREN_API WrenVM* wrenNewVM(WrenConfiguration* configuration);

// Disposes of all resources in use by [vm].
WREN_API void wrenFreeVM(WrenVM* vm);

// Immediately run the garbage collector to free unused memory.
WREN_API void wrenCollectGarbage(WrenVM* vm);

// Runs [source], a string of Wren source code, in a new fiber in the context of the module [module].
WREN_API WrenInterpretResult wrenInterpret(WrenVM* vm, const char* module,
                                           const char* source);

// Creates a handle that invokes the method [signature] on the receiver and arguments set up in the slots.
WREN_API WrenHandle* wrenMakeCallHandle(WrenVM* vm, const char* signature);

// Calls [method] with the receiver in slot 0 and the arguments in the following slots. The result is left
// in slot 0.
WREN_API WrenInterpretResult wrenCall(WrenVM* vm, WrenHandle* method);

// Releases the reference stored in [handle]. After this, [handle] can no longer be used.
WREN_API void wrenReleaseHandle(WrenVM* vm, WrenHandle* handle);

// The slot API: a foreign method reads its receiver and arguments from slots 0.. and leaves its result in
// slot 0.

// Returns the number of slots available to the current foreign method.
WREN_API int wrenGetSlotCount(WrenVM* vm);

// Ensures that the foreign method stack has at least [numSlots] available for use.
WREN_API void wrenEnsureSlots(WrenVM* vm, int numSlots);

// Gets the type of the object in [slot].
WREN_API WrenType wrenGetSlotType(WrenVM* vm, int slot);

// Reads a boolean value from [slot].
WREN_API bool wrenGetSlotBool(WrenVM* vm, int slot);

// Reads a byte array from [slot]; [length] receives its length. The memory is owned by Wren.
WREN_API const char* wrenGetSlotBytes(WrenVM* vm, int slot, int* length);

// Reads a number from [slot].
WREN_API double wrenGetSlotDouble(WrenVM* vm, int slot);

// Reads a foreign object from [slot] and returns a pointer to its data.
WREN_API void* wrenGetSlotForeign(WrenVM* vm, int slot);

// Reads a string from [slot]. The memory is owned by Wren.
WREN_API const char* wrenGetSlotString(WrenVM* vm, int slot);

// Creates a handle for the value stored in [slot].
WREN_API WrenHandle* wrenGetSlotHandle(WrenVM* vm, int slot);

// Stores the boolean [value] in [slot].
WREN_API void wrenSetSlotBool(WrenVM* vm, int slot, bool value);

// Stores the array [length] of [bytes] in [slot]. The bytes are copied.
WREN_API void wrenSetSlotBytes(WrenVM* vm, int slot, const char* bytes, size_t length);

// Stores the numeric [value] in [slot].
WREN_API void wrenSetSlotDouble(WrenVM* vm, int slot, double value);

// Creates a new instance of the foreign class stored in [classSlot] with [size] bytes of raw storage and
// places the resulting object in [slot]. Returns a pointer to the storage.
WREN_API void* wrenSetSlotNewForeign(WrenVM* vm, int slot, int classSlot, size_t size);

// Stores a new empty list in [slot].
WREN_API void wrenSetSlotNewList(WrenVM* vm, int slot);

// Stores a new empty map in [slot].
WREN_API void wrenSetSlotNewMap(WrenVM* vm, int slot);

// Stores null in [slot].
WREN_API void wrenSetSlotNull(WrenVM* vm, int slot);

// Stores the string [text] in [slot]. The text is copied.
WREN_API void wrenSetSlotString(WrenVM* vm, int slot, const char* text);

// Stores the value captured in [handle] in [slot].
WREN_API void wrenSetSlotHandle(WrenVM* vm, int slot, WrenHandle* handle);

// Returns the number of elements in the list stored in [slot].
WREN_API int wrenGetListCount(WrenVM* vm, int slot);

// Reads element [index] from the list in [listSlot] and stores it in [elementSlot].
WREN_API void wrenGetListElement(WrenVM* vm, int listSlot, int index, int elementSlot);

// Sets the value stored at [index] in the list at [listSlot] to the value from [elementSlot].
WREN_API void wrenSetListElement(WrenVM* vm, int listSlot, int index, int elementSlot);

// Inserts the value in [elementSlot] into the list at [listSlot] before [index]. A negative index counts
// from the end (-1 appends).
WREN_API void wrenInsertInList(WrenVM* vm, int listSlot, int index, int elementSlot);

// Returns the number of entries in the map stored in [slot].
WREN_API int wrenGetMapCount(WrenVM* vm, int slot);

// Returns true if the key in [keySlot] is found in the map placed in [mapSlot].
WREN_API bool wrenGetMapContainsKey(WrenVM* vm, int mapSlot, int keySlot);

// Retrieves the value of the key in [keySlot] from the map in [mapSlot] into [valueSlot].
WREN_API void wrenGetMapValue(WrenVM* vm, int mapSlot, int keySlot, int valueSlot);

// Sets the key in [keySlot] of the map in [mapSlot] to the value in [valueSlot].
WREN_API void wrenSetMapValue(WrenVM* vm, int mapSlot, int keySlot, int valueSlot);

// Removes the key in [keySlot] from the map in [mapSlot]; the removed value goes into
// [removedValueSlot] (null when the key was absent).
WREN_API void wrenRemoveMapValue(WrenVM* vm, int mapSlot, int keySlot,
                                 int removedValueSlot);

// Looks up the top level variable [name] in the resolved [module] and stores it in [slot].
WREN_API void wrenGetVariable(WrenVM* vm, const char* module, const char* name,
                              int slot);

// Looks up the top level variable [name] in the resolved [module].
WREN_API bool wrenHasVariable(WrenVM* vm, const char* module, const char* name);

// Returns true if [module] has been imported or resolved before.
WREN_API bool wrenHasModule(WrenVM* vm, const char* module);

// Sets the current fiber to be aborted, with the value in [slot] as the runtime error.
WREN_API void wrenAbortFiber(WrenVM* vm, int slot);

// Returns the user data associated with the WrenVM.
WREN_API void* wrenGetUserData(WrenVM* vm);

// Sets user data associated with the WrenVM.
WREN_API void wrenSetUserData(WrenVM* vm, void* userData);

#ifdef __cplusplus
}
#endif

#endif
