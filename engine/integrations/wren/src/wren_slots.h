// Typed reading and writing of Wren slots for the bindings: each reader tests the slot's type (and, for foreign
// objects, the object's class through the VM's class-identity check) and answers a wrong type with the caller's
// default, so no binding ever reads a value as something it is not. Numbers go through one checked conversion.
// This file (with its .cpp) is the only user of the VM's extension header. It knows no binding family.
#pragma once

#include "scene/mesh.h"
#include "wren/wren_vm.h"

#include <wren.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace Orvel3D
{

// The foreign classes whose objects carry a record that bindings read from arguments. Each record type names
// its class with `static constexpr ForeignClass Class`. The list is api/binding_list.def.
enum class ForeignClass : uint8_t
{
#define ORVEL_WREN_FOREIGN_CLASS(Class) Class,
#include "wren/api/binding_list.def"
    Count
};

// The Wren class name of `foreignClass` in the module "engine".
const char* ForeignClassName(ForeignClass foreignClass);

// The WrenVm whose VM runs the current foreign method (the VM's user data).
WrenVm& HostOf(WrenVM* vm);

// Whether the value in `slot` is an object of `foreignClass` (or of a subclass). Uses one slot past the ones the
// binding has, so every slot the binding reads stays intact.
bool SlotIsForeignOf(WrenVM* vm, int slot, ForeignClass foreignClass);

// The record of the object in `slot` when it is an object of `Record::Class`, else null. Never trusts bytes: the
// class is checked before the record is touched.
template <typename Record>
Record* ReadForeign(WrenVM* vm, int slot)
{
    if (!SlotIsForeignOf(vm, slot, Record::Class))
    {
        return nullptr;
    }
    return static_cast<Record*>(wrenGetSlotForeign(vm, slot));
}

// The receiver's record of an instance method. Wren dispatches an instance method only to objects of the class
// that declares it, and a foreign class cannot be subclassed, so the receiver's class needs no check.
template <typename Record>
Record& ReceiverRecord(WrenVM* vm)
{
    return *static_cast<Record*>(wrenGetSlotForeign(vm, 0));
}

// Puts the class `foreignClass` of the module "engine" into `slot`; false when the module has no such class.
bool SetSlotForeignClass(WrenVM* vm, int slot, ForeignClass foreignClass);

// Makes a new object of the class in `classSlot` in `slot` holding a default-built `Record`; the class's finalizer
// destroys it. Null when the VM refuses (no foreign class in `classSlot`).
template <typename Record>
Record* NewForeignRecord(WrenVM* vm, int slot, int classSlot)
{
    void* memory = wrenSetSlotNewForeign(vm, slot, classSlot, sizeof(Record));
    return memory != nullptr ? new (memory) Record() : nullptr;
}

// Makes a new object of `Record::Class` in `slot` (as a script constructor would, without running the
// allocator); uses one slot past the binding's own. Null when the class is missing.
template <typename Record>
Record* NewForeignObject(WrenVM* vm, int slot)
{
    const int classSlot = wrenGetSlotCount(vm);
    wrenEnsureSlots(vm, classSlot + 1);
    if (!SetSlotForeignClass(vm, classSlot, Record::Class))
    {
        return nullptr;
    }
    return NewForeignRecord<Record>(vm, slot, classSlot);
}

// The text in `slot`, or null when it holds no String. The pointer is valid until the slot changes.
const char* ReadString(WrenVM* vm, int slot);

// The number in `slot`, or `fallback` when it holds no Number.
double ReadNumber(WrenVM* vm, int slot, double fallback = 0.0);

// The number in `slot` truncated to a 32-bit integer, saturating at the type's range; NaN, infinities and
// non-numbers give their saturated value or 0 (see SaturateToInt).
int32_t ReadInt32(WrenVM* vm, int slot);

// The number in `slot` truncated to an unsigned 32-bit integer, saturating as ReadInt32.
uint32_t ReadUint32(WrenVM* vm, int slot);

// The checked conversion of a script number to float: NaN gives 0, values beyond float's range (infinities
// included) give the largest float of their sign.
float ToFloat(double value);

// The number in `slot` as a float by the checked conversion (ToFloat); 0 for a non-number.
float ReadFloat(WrenVM* vm, int slot);

// Whether `slot` holds a Number; whether the `count` slots from `first` on all do.
bool SlotIsNumber(WrenVM* vm, int slot);
bool SlotsAreNumbers(WrenVM* vm, int first, int count);

// Whether `slot` holds a function (an instance of the core class Fn); uses one slot past the binding's own.
bool SlotIsFunction(WrenVM* vm, int slot);

// Whether `slot` holds a List / a Bool.
bool SlotIsList(WrenVM* vm, int slot);
bool SlotIsBool(WrenVM* vm, int slot);

// Reads the `count` slots from `first` on into `out` as floats (ToFloat); false, with `out` unspecified, unless
// every one of them holds a Number.
bool ReadFloats(WrenVM* vm, int first, int count, float* out);

// Reads a List of at least 16 Numbers in `slot` into `out` (column-major, elements after the sixteenth ignored).
// Returns false, leaving `out` partly written, when the slot holds no List, the List is shorter or one of the
// first 16 elements is not a Number; callers read into a scratch matrix.
bool ReadMat4FromSlot(WrenVM* vm, int slot, float out[16]);

// Reads one vertex from the List in `slot`: 5 numbers x, y, r, g, b; 6 numbers x, y, z, r, g, b; 7 or more
// x, y, z, r, g, b, a. Alpha 1 when not given, u and v 0. False for a non-List or fewer than 5 elements.
bool ReadVertexFromSlot(WrenVM* vm, int slot, VertexPC& out);

// One vertex per inner List of the List in `slot` (see ReadVertexFromSlot); elements that are not vertex Lists
// are skipped. Empty when the slot holds no List.
std::vector<VertexPC> WrenParseVertices(WrenVM* vm, int slot);

// The module name and line of the script code that called the running foreign method (the line of the call
// instruction itself). False, leaving both untouched, when no script code is running.
bool ReadCallerLocation(WrenVM* vm, std::string& module, int& line);

// The text that the value in `slot` gives by its own `toString` (a script class's override included), run on a
// fiber of its own through the VM's nested call, never through wrenCall. False when the call aborts (its error
// reaches the error callback) or does not yield a String. Uses one slot past the binding's own.
bool CallToString(WrenVM* vm, int slot, std::string& out);

// Calls `method` (a call handle) from inside a foreign method on a fiber of its own: receiver and arguments in
// slots `firstSlot` onward, the result in `resultSlot`. The running script and its slots are left as they were;
// a runtime error in the call goes to the host's error output (module and line) and gives false.
bool CallNested(WrenVM* vm, WrenHandle* method, int firstSlot, int resultSlot);

// Whether the values in two slots are the same object (as Object.same).
bool SlotsHoldSameObject(WrenVM* vm, int slotA, int slotB);

// Makes `count` slots past every slot the running binding uses available and returns the first of them.
int EnsureScratchSlots(WrenVM* vm, int count);

// Writes a new List of the three numbers of `v` into `slot`; uses one slot past the binding's own.
void WriteVector3(WrenVM* vm, int slot, const float v[3]);

// Writes a new List of `count` numbers into `slot`; uses one slot past the binding's own.
void WriteNumberList(WrenVM* vm, int slot, const double* values, int count);
void WriteFloatList(WrenVM* vm, int slot, const float* values, int count);

} // namespace Orvel3D
