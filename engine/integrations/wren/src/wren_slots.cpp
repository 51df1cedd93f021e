/*
 * Implements the slot helpers on top of the VM's public and extension calls. A foreign object's
 * class is checked against class handles that classHandle fetches from the module "engine" once
 * per VM and caches in the host's foreignClassHandles, which the host releases at shutdown.
 * Helpers that need room beyond the binding's own slots grow the slot array through scratchSlot
 * instead of overwriting arguments. Number reads go through ReadNumber and ToFloat, and the single
 * and list vertex readers share readVertex.
 */
#include "wren/wren_slots.h"

#include "scene/number_cast.h"

#include <wren_ext.h>

#include <limits>

namespace Orvel3D
{

namespace
{

// The names are expanded from the same list as the ForeignClass enum and in the same order, so an
// enum value indexes its name; the static_assert catches a count mismatch.
constexpr const char* s_foreignClassNames[] = {
#define ORVEL_WREN_FOREIGN_CLASS(Class) #Class,
#include "wren/api/binding_list.def"
};
static_assert(std::size(s_foreignClassNames) == static_cast<size_t>(ForeignClass::Count));

// A slot past every slot the running binding uses, made available.
int scratchSlot(WrenVM* vm)
{
    // The current slot count is the first index past the binding's slots; growing by one leaves
    // every existing slot untouched, and each call hands out the next index.
    const int slot = wrenGetSlotCount(vm);
    wrenEnsureSlots(vm, slot + 1);
    return slot;
}

// The handle of `foreignClass` in the current VM, made on first use and kept by the WrenVm until its shutdown.
WrenHandle* classHandle(WrenVM* vm, ForeignClass foreignClass, int slot)
{
    WrenVm& host = HostOf(vm);
    const auto index = static_cast<size_t>(foreignClass);
    // The vector is sized on first use in each VM, since shutdown clears it.
    if (host.foreignClassHandles.size() < static_cast<size_t>(ForeignClass::Count))
    {
        host.foreignClassHandles.resize(static_cast<size_t>(ForeignClass::Count), nullptr);
    }
    WrenHandle*& handle = host.foreignClassHandles[index];
    // A VM that has not loaded the class leaves the entry null, so the lookup is retried on the
    // next call instead of caching the failure.
    if (handle == nullptr && wrenHasVariable(vm, "engine", s_foreignClassNames[index]))
    {
        wrenGetVariable(vm, "engine", s_foreignClassNames[index], slot);
        handle = wrenGetSlotHandle(vm, slot);
    }
    return handle;
}

} // namespace

const char* ForeignClassName(ForeignClass foreignClass)
{
    return s_foreignClassNames[static_cast<size_t>(foreignClass)];
}

WrenVm& HostOf(WrenVM* vm)
{
    // User data is stored as the ScriptContext base pointer, so it is cast back to that type first
    // and only then down to WrenVm.
    return *static_cast<WrenVm*>(static_cast<ScriptContext*>(wrenGetUserData(vm)));
}

bool SetSlotForeignClass(WrenVM* vm, int slot, ForeignClass foreignClass)
{
    WrenHandle* handle = classHandle(vm, foreignClass, slot);
    if (handle == nullptr)
    {
        return false;
    }
    wrenSetSlotHandle(vm, slot, handle);
    return true;
}

bool SlotIsForeignOf(WrenVM* vm, int slot, ForeignClass foreignClass)
{
    if (wrenGetSlotType(vm, slot) != WREN_TYPE_FOREIGN)
    {
        return false;
    }
    const int scratch = scratchSlot(vm);
    WrenHandle* handle = classHandle(vm, foreignClass, scratch);
    if (handle == nullptr)
    {
        return false;
    }
    wrenSetSlotHandle(vm, scratch, handle);
    return wrenSlotIsInstanceOf(vm, slot, scratch);
}

const char* ReadString(WrenVM* vm, int slot)
{
    return wrenGetSlotType(vm, slot) == WREN_TYPE_STRING ? wrenGetSlotString(vm, slot) : nullptr;
}

double ReadNumber(WrenVM* vm, int slot, double fallback)
{
    return wrenGetSlotType(vm, slot) == WREN_TYPE_NUM ? wrenGetSlotDouble(vm, slot) : fallback;
}

int32_t ReadInt32(WrenVM* vm, int slot)
{
    return SaturateToInt<int32_t>(ReadNumber(vm, slot));
}

uint32_t ReadUint32(WrenVM* vm, int slot)
{
    return SaturateToInt<uint32_t>(ReadNumber(vm, slot));
}

float ToFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    // Only NaN compares unequal to itself.
    if (value != value)
    {
        return 0.0f;
    }
    // Infinities fall into these two range checks, so the cast below never gets a value outside
    // float's range.
    if (value > largest)
    {
        return std::numeric_limits<float>::max();
    }
    if (value < -largest)
    {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

float ReadFloat(WrenVM* vm, int slot)
{
    return ToFloat(ReadNumber(vm, slot));
}

bool SlotIsNumber(WrenVM* vm, int slot)
{
    return wrenGetSlotType(vm, slot) == WREN_TYPE_NUM;
}

bool SlotsAreNumbers(WrenVM* vm, int first, int count)
{
    for (int slot = first; slot < first + count; ++slot)
    {
        if (!SlotIsNumber(vm, slot))
        {
            return false;
        }
    }
    return true;
}

bool SlotIsFunction(WrenVM* vm, int slot)
{
    // Function values report no specific slot type, so any other type is refused before the class
    // lookup; without a variable Fn in "engine" nothing counts as a function.
    if (wrenGetSlotType(vm, slot) != WREN_TYPE_UNKNOWN || !wrenHasVariable(vm, "engine", "Fn"))
    {
        return false;
    }
    const int fnClass = scratchSlot(vm);
    wrenGetVariable(vm, "engine", "Fn", fnClass);
    return wrenSlotIsInstanceOf(vm, slot, fnClass);
}

bool SlotIsList(WrenVM* vm, int slot)
{
    return wrenGetSlotType(vm, slot) == WREN_TYPE_LIST;
}

bool SlotIsBool(WrenVM* vm, int slot)
{
    return wrenGetSlotType(vm, slot) == WREN_TYPE_BOOL;
}

bool ReadFloats(WrenVM* vm, int first, int count, float* out)
{
    for (int i = 0; i < count; ++i)
    {
        if (wrenGetSlotType(vm, first + i) != WREN_TYPE_NUM)
        {
            return false;
        }
        out[i] = ToFloat(wrenGetSlotDouble(vm, first + i));
    }
    return true;
}

bool ReadMat4FromSlot(WrenVM* vm, int slot, float out[16])
{
    // The count of elements read as floats must be the full 16; any shorter count, whatever its
    // cause, is a failure.
    return wrenGetListFloats(vm, slot, 0, 16, out) == 16;
}

namespace
{

// Reads a vertex List already known to be in `slot`, with `element` as scratch.
bool readVertex(WrenVM* vm, int slot, int element, VertexPC& out)
{
    const int count = wrenGetListCount(vm, slot);
    if (count < 5)
    {
        return false;
    }
    // Entries past `count` keep these defaults, so a vertex of 6 numbers ends with alpha 1.
    float values[7] = {0, 0, 0, 0, 0, 0, 1};
    // Elements past the seventh are ignored; a List of 9 numbers reads only its first 7.
    const int used = count < 7 ? count : 7;
    // One bulk read; only a vertex holding a non-number goes on element by element (such values read as 0).
    for (int i = wrenGetListFloats(vm, slot, 0, used, values); i < used; ++i)
    {
        wrenGetListElement(vm, slot, i, element);
        values[i] = ToFloat(ReadNumber(vm, element));
    }
    out = VertexPC{};
    // Five numbers mean a vertex with no z; from six on z is included, so [1, 2, 3, 0.5, 0.5, 0.5]
    // gives x 1, y 2, z 3, grey, and alpha 1 from the default.
    if (count == 5)
    {
        out.x = values[0];
        out.y = values[1];
        out.r = values[2];
        out.g = values[3];
        out.b = values[4];
        out.a = 1.0f;
        return true;
    }
    out.x = values[0];
    out.y = values[1];
    out.z = values[2];
    out.r = values[3];
    out.g = values[4];
    out.b = values[5];
    out.a = values[6];
    return true;
}

} // namespace

bool ReadVertexFromSlot(WrenVM* vm, int slot, VertexPC& out)
{
    if (!SlotIsList(vm, slot))
    {
        return false;
    }
    return readVertex(vm, slot, scratchSlot(vm), out);
}

std::vector<VertexPC> WrenParseVertices(WrenVM* vm, int slot)
{
    std::vector<VertexPC> vertices;
    if (!SlotIsList(vm, slot))
    {
        return vertices;
    }
    // Each scratchSlot call grows the slot count, so `inner` and `element` are two distinct slots
    // past the binding's own.
    const int inner = scratchSlot(vm);
    const int element = scratchSlot(vm);
    const int count = wrenGetListCount(vm, slot);
    // Reserves for every element although non-vertex elements are skipped, so the result may be
    // shorter.
    vertices.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        wrenGetListElement(vm, slot, i, inner);
        VertexPC vertex;
        if (SlotIsList(vm, inner) && readVertex(vm, inner, element, vertex))
        {
            vertices.push_back(vertex);
        }
    }
    return vertices;
}

bool ReadCallerLocation(WrenVM* vm, std::string& module, int& line)
{
    const char* name = nullptr;
    int at = 0;
    // A null module name counts as no location, leaving both outputs unchanged.
    if (!wrenGetCallerLocation(vm, &name, &at) || name == nullptr)
    {
        return false;
    }
    module = name;
    line = at;
    return true;
}

bool CallToString(WrenVM* vm, int slot, std::string& out)
{
    const int result = scratchSlot(vm);
    WrenHandle* call = wrenMakeCallHandle(vm, "toString");
    if (call == nullptr)
    {
        return false;
    }
    const WrenInterpretResult outcome = wrenCallNested(vm, call, slot, result);
    // The call handle is made for this call and released right after it, whatever the outcome.
    wrenReleaseHandle(vm, call);
    if (outcome != WREN_RESULT_SUCCESS || wrenGetSlotType(vm, result) != WREN_TYPE_STRING)
    {
        return false;
    }
    int length = 0;
    const char* bytes = wrenGetSlotBytes(vm, result, &length);
    // Copying by byte length keeps any NUL bytes inside the text.
    out.assign(bytes, static_cast<size_t>(length));
    return true;
}

bool CallNested(WrenVM* vm, WrenHandle* method, int firstSlot, int resultSlot)
{
    return wrenCallNested(vm, method, firstSlot, resultSlot) == WREN_RESULT_SUCCESS;
}

bool SlotsHoldSameObject(WrenVM* vm, int slotA, int slotB)
{
    return wrenSlotsSame(vm, slotA, slotB);
}

void WriteVector3(WrenVM* vm, int slot, const float v[3])
{
    const double values[3] = {v[0], v[1], v[2]};
    WriteNumberList(vm, slot, values, 3);
}

void WriteNumberList(WrenVM* vm, int slot, const double* values, int count)
{
    const int element = scratchSlot(vm);
    wrenSetSlotNewList(vm, slot);
    for (int i = 0; i < count; ++i)
    {
        wrenSetSlotDouble(vm, element, values[i]);
        // Index -1 appends, so the List keeps the order of `values`.
        wrenInsertInList(vm, slot, -1, element);
    }
}

void WriteFloatList(WrenVM* vm, int slot, const float* values, int count)
{
    const int element = scratchSlot(vm);
    wrenSetSlotNewList(vm, slot);
    for (int i = 0; i < count; ++i)
    {
        wrenSetSlotDouble(vm, element, static_cast<double>(values[i]));
        wrenInsertInList(vm, slot, -1, element);
    }
}

int EnsureScratchSlots(WrenVM* vm, int count)
{
    // Like scratchSlot, but for `count` slots in one growth; the returned index is the first of
    // them.
    const int first = wrenGetSlotCount(vm);
    wrenEnsureSlots(vm, first + count);
    return first;
}

} // namespace Orvel3D
