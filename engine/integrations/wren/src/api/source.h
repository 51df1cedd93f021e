// The record of a `Source` object of the module "engine" (one playable sound owned by the object) and the one
// way the Audio, Resource and Source bindings make such objects. The bindings act through the WrenVm's `audio`,
// which is set only while the device is open; the pointer in the record only names the device that made it.
#pragma once

#include "wren/host_memory.h"
#include "wren/wren_api.h"
#include "wren/wren_slots.h"

#include <cstdint>
#include <memory>

namespace Orvel3D
{

class OpenALAudio;
struct OpenALSourceImpl;

inline constexpr uint32_t SourceTag = 0x53524345; // 'SRCE'

struct SourceRecord
{
    static constexpr ForeignClass Class = ForeignClass::Source;
    uint32_t tag = SourceTag;
    OpenALAudio* audio = nullptr;       // not owned: the device that made the source; never called through
    OpenALSourceImpl* source = nullptr; // owned; released by the finalizer
    // The record itself, counted in the VM's heap.
    HostMemoryAccount memory;
    // The decoded sound, counted once for the sound and every clone of it: its buffer lives while any of them
    // does, so the last one to go releases the count.
    std::shared_ptr<HostMemoryAccount> sound;
};

// Makes a new Source object in `slot` owning `source` (made by `audio`), counted in the VM's heap: the record, and
// its decoded sound through `sound` when given (a clone shares the account of the sound it plays), else through a
// new account of the sound's size. When the object cannot be made the source is released and `slot` holds null;
// when the VM's memory budget refuses the count, the source is released and the script gets the runtime error
// "Out of memory.". Returns whether the object was made.
bool NewSourceObject(WrenVM* vm, int slot, OpenALAudio* audio, OpenALSourceImpl* source,
                     std::shared_ptr<HostMemoryAccount> sound = nullptr);

// The sound of the Source object in `slot`, or null when the slot holds no Source or the Source has no sound.
OpenALSourceImpl* ReadSourceArgument(WrenVM* vm, int slot);

} // namespace Orvel3D
