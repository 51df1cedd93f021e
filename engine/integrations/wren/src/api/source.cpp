// The Source bindings: each is a thin shell over one per-source operation of the open audio device. Without a
// device, or for a Source without a sound, setters do nothing and getters give the defaults of an OpenAL source.
#include "wren/api/source.h"

#include "openal/openal_audio.h"

#include <algorithm>
#include <array>

namespace Orvel3D
{

namespace
{

// The open device and the receiver's sound, or nulls when either is missing.
struct SourceCall
{
    OpenALAudio* audio = nullptr;
    OpenALSourceImpl* source = nullptr;
    // Both pointers must be set for a call to count as usable; receiverCall never hands out a call
    // with only one of them, so testing the call once is enough before any device operation.
    explicit operator bool() const { return audio != nullptr && source != nullptr; }
};

// Reads the host's open device and the receiver record's source, and returns a default, false
// SourceCall unless both are present, so every binding below has one check for a missing device or
// a Source without a sound.
SourceCall receiverCall(WrenVM* vm)
{
    OpenALAudio* audio = HostOf(vm).audio;
    OpenALSourceImpl* source = ReceiverRecord<SourceRecord>(vm).source;
    return audio != nullptr && source != nullptr ? SourceCall{audio, source} : SourceCall{};
}

// A getter of one Number: `fallback` without a device or sound.
template <typename Getter> void numberResult(WrenVM* vm, double fallback, Getter get)
{
    const SourceCall call = receiverCall(vm);
    // The device getter's result is widened to a Wren Number; the fallbacks passed below are 1.0
    // for volume, pitch and rolloff and 0.0 for duration and tell.
    wrenSetSlotDouble(vm, 0, call ? static_cast<double>(get(call)) : fallback);
}

// A getter of a List of three Numbers preset to 0; the empty List without a device or sound.
template <typename Getter> void tripleResult(WrenVM* vm, Getter get)
{
    const SourceCall call = receiverCall(vm);
    // Zeroed first so that an unavailable call writes no stale values; with a usable call the
    // getter fills all three.
    float v[3] = {};
    if (call)
        get(call, v);
    // A count of 0 makes the List empty, so a script can tell a missing device or sound from a
    // real [0, 0, 0].
    WriteFloatList(vm, 0, v, call ? 3 : 0);
}

// A setter of `count` Numbers from slot 1 on (at most three); nothing happens unless every argument is one.
template <typename Setter> void numbersArgument(WrenVM* vm, int count, Setter set)
{
    const SourceCall call = receiverCall(vm);
    // The buffer holds three floats, so `count` must not exceed 3; ReadFloats must succeed for
    // every argument, otherwise the setter is skipped and the source keeps its old values.
    float v[3] = {};
    if (call && ReadFloats(vm, 1, count, v))
        set(call, v);
}

// Only the Bool true in slot 1 counts as true.
bool isTrueArgument(WrenVM* vm)
{
    // The slot's type is checked before it is read, so a Number 1, a String or null all give
    // false.
    return SlotIsBool(vm, 1) && wrenGetSlotBool(vm, 1);
}

void Source_play(WrenVM* vm)
{
    // Without a device or sound, play, stop and pause silently do nothing and raise no error.
    if (const SourceCall call = receiverCall(vm))
        call.audio->play(call.source);
}

void Source_stop(WrenVM* vm)
{
    if (const SourceCall call = receiverCall(vm))
        call.audio->stop(call.source);
}

void Source_pause(WrenVM* vm)
{
    if (const SourceCall call = receiverCall(vm))
        call.audio->pause(call.source);
}

void Source_getVolume(WrenVM* vm)
{
    // A Source without a sound reports 1.0, the default volume of an OpenAL source.
    numberResult(vm, 1.0, [](const SourceCall& c) { return c.audio->getSourceVolume(c.source); });
}

void Source_setVolume(WrenVM* vm)
{
    numbersArgument(vm, 1, [](const SourceCall& c, const float* v) { c.audio->setSourceVolume(c.source, v[0]); });
}

void Source_getPitch(WrenVM* vm)
{
    numberResult(vm, 1.0, [](const SourceCall& c) { return c.audio->getSourcePitch(c.source); });
}

void Source_setPitch(WrenVM* vm)
{
    numbersArgument(vm, 1, [](const SourceCall& c, const float* v) { c.audio->setSourcePitch(c.source, v[0]); });
}

void Source_isLooping(WrenVM* vm)
{
    const SourceCall call = receiverCall(vm);
    // The && short-circuits, so a Source without a device or sound reports false and the device is
    // never called.
    wrenSetSlotBool(vm, 0, call && call.audio->getSourceLooping(call.source));
}

void Source_setLooping(WrenVM* vm)
{
    if (const SourceCall call = receiverCall(vm))
        call.audio->setSourceLooping(call.source, isTrueArgument(vm));
}

void Source_getPosition(WrenVM* vm)
{
    tripleResult(vm, [](const SourceCall& c, float* v) { c.audio->getSourcePosition(c.source, &v[0], &v[1], &v[2]); });
}

void Source_setPosition(WrenVM* vm)
{
    numbersArgument(
        vm, 3, [](const SourceCall& c, const float* v) { c.audio->setSourcePosition(c.source, v[0], v[1], v[2]); });
}

void Source_getVelocity(WrenVM* vm)
{
    tripleResult(vm, [](const SourceCall& c, float* v) { c.audio->getSourceVelocity(c.source, &v[0], &v[1], &v[2]); });
}

void Source_setVelocity(WrenVM* vm)
{
    numbersArgument(
        vm, 3, [](const SourceCall& c, const float* v) { c.audio->setSourceVelocity(c.source, v[0], v[1], v[2]); });
}

void Source_getDirection(WrenVM* vm)
{
    tripleResult(vm, [](const SourceCall& c, float* v) { c.audio->getSourceDirection(c.source, &v[0], &v[1], &v[2]); });
}

void Source_setDirection(WrenVM* vm)
{
    numbersArgument(
        vm, 3, [](const SourceCall& c, const float* v) { c.audio->setSourceDirection(c.source, v[0], v[1], v[2]); });
}

void Source_getCone(WrenVM* vm)
{
    tripleResult(vm, [](const SourceCall& c, float* v) { c.audio->getSourceCone(c.source, &v[0], &v[1], &v[2]); });
}

void Source_setCone(WrenVM* vm)
{
    numbersArgument(vm, 3,
                    [](const SourceCall& c, const float* v) { c.audio->setSourceCone(c.source, v[0], v[1], v[2]); });
}

void Source_getAttenuationDistances(WrenVM* vm)
{
    const SourceCall call = receiverCall(vm);
    // Like tripleResult but for two Numbers; without a device or sound the List is empty rather
    // than [0, 0].
    float v[2] = {};
    if (call)
        call.audio->getSourceAttenuationDistances(call.source, &v[0], &v[1]);
    WriteFloatList(vm, 0, v, call ? 2 : 0);
}

void Source_setAttenuationDistances(WrenVM* vm)
{
    numbersArgument(vm, 2, [](const SourceCall& c, const float* v) {
        c.audio->setSourceAttenuationDistances(c.source, v[0], v[1]);
    });
}

void Source_getRolloff(WrenVM* vm)
{
    numberResult(vm, 1.0, [](const SourceCall& c) { return c.audio->getSourceRolloff(c.source); });
}

void Source_setRolloff(WrenVM* vm)
{
    numbersArgument(vm, 1, [](const SourceCall& c, const float* v) { c.audio->setSourceRolloff(c.source, v[0]); });
}

void Source_isRelative(WrenVM* vm)
{
    const SourceCall call = receiverCall(vm);
    wrenSetSlotBool(vm, 0, call && call.audio->getSourceRelative(call.source));
}

void Source_setRelative(WrenVM* vm)
{
    if (const SourceCall call = receiverCall(vm))
        call.audio->setSourceRelative(call.source, isTrueArgument(vm));
}

void Source_getDuration(WrenVM* vm)
{
    // A Source without a sound reports a duration of 0, and tell reports a position of 0 in the
    // same way.
    numberResult(vm, 0.0, [](const SourceCall& c) { return c.audio->getSourceDuration(c.source); });
}

void Source_tell(WrenVM* vm)
{
    numberResult(vm, 0.0, [](const SourceCall& c) { return c.audio->getSourceTell(c.source); });
}

void Source_seek(WrenVM* vm)
{
    // One Number from slot 1; a non-Number argument leaves the play position unchanged.
    numbersArgument(vm, 1, [](const SourceCall& c, const float* v) { c.audio->setSourceSeek(c.source, v[0]); });
}

void Source_clone(WrenVM* vm)
{
    const SourceCall call = receiverCall(vm);
    // cloneSource may return null; the script then gets null rather than a Source object.
    OpenALSourceImpl* copy = call ? call.audio->cloneSource(call.source) : nullptr;
    if (copy == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    // The clone keeps the sound's buffer alive: it shares the count of the sound it plays.
    std::shared_ptr<HostMemoryAccount> sound = ReceiverRecord<SourceRecord>(vm).sound;
    (void)NewSourceObject(vm, 0, call.audio, copy, std::move(sound));
}

// Source objects come only from the bindings, so a script never runs this allocator; Wren still needs one for a
// foreign class with a finalizer. It makes a record without a sound.
void Source_allocate(WrenVM* vm)
{
    (void)NewForeignRecord<SourceRecord>(vm, 0, 0);
}

// Releases the sound without calling through the record's device pointer: at quit the VM is freed after the
// device closed (then only the record is freed, with no OpenAL call) and the OpenALAudio may be gone.
void Source_finalize(void* data)
{
    auto* record = static_cast<SourceRecord*>(data);
    // destroySource is a static call that takes only the source, so no device pointer is followed.
    OpenALAudio::destroySource(record->source);
    record->source = nullptr;
    record->~SourceRecord();
}

// Each entry names a Wren signature of class Source and runs its binding through Guarded.
constexpr std::array s_methods{
    WrenMethodBinding{"Source", Instance, "play()", Guarded<Source_play>},
    WrenMethodBinding{"Source", Instance, "stop()", Guarded<Source_stop>},
    WrenMethodBinding{"Source", Instance, "pause()", Guarded<Source_pause>},
    WrenMethodBinding{"Source", Instance, "getVolume()", Guarded<Source_getVolume>},
    WrenMethodBinding{"Source", Instance, "setVolume(_)", Guarded<Source_setVolume>},
    WrenMethodBinding{"Source", Instance, "getPitch()", Guarded<Source_getPitch>},
    WrenMethodBinding{"Source", Instance, "setPitch(_)", Guarded<Source_setPitch>},
    WrenMethodBinding{"Source", Instance, "isLooping()", Guarded<Source_isLooping>},
    WrenMethodBinding{"Source", Instance, "setLooping(_)", Guarded<Source_setLooping>},
    WrenMethodBinding{"Source", Instance, "getPosition()", Guarded<Source_getPosition>},
    WrenMethodBinding{"Source", Instance, "setPosition(_,_,_)", Guarded<Source_setPosition>},
    WrenMethodBinding{"Source", Instance, "getVelocity()", Guarded<Source_getVelocity>},
    WrenMethodBinding{"Source", Instance, "setVelocity(_,_,_)", Guarded<Source_setVelocity>},
    WrenMethodBinding{"Source", Instance, "getDirection()", Guarded<Source_getDirection>},
    WrenMethodBinding{"Source", Instance, "setDirection(_,_,_)", Guarded<Source_setDirection>},
    WrenMethodBinding{"Source", Instance, "getCone()", Guarded<Source_getCone>},
    WrenMethodBinding{"Source", Instance, "setCone(_,_,_)", Guarded<Source_setCone>},
    WrenMethodBinding{"Source", Instance, "getAttenuationDistances()", Guarded<Source_getAttenuationDistances>},
    WrenMethodBinding{"Source", Instance, "setAttenuationDistances(_,_)", Guarded<Source_setAttenuationDistances>},
    WrenMethodBinding{"Source", Instance, "getRolloff()", Guarded<Source_getRolloff>},
    WrenMethodBinding{"Source", Instance, "setRolloff(_)", Guarded<Source_setRolloff>},
    WrenMethodBinding{"Source", Instance, "isRelative()", Guarded<Source_isRelative>},
    WrenMethodBinding{"Source", Instance, "setRelative(_)", Guarded<Source_setRelative>},
    WrenMethodBinding{"Source", Instance, "getDuration()", Guarded<Source_getDuration>},
    WrenMethodBinding{"Source", Instance, "tell()", Guarded<Source_tell>},
    WrenMethodBinding{"Source", Instance, "seek(_)", Guarded<Source_seek>},
    WrenMethodBinding{"Source", Instance, "clone()", Guarded<Source_clone>},
};
constexpr std::array s_classes{
    WrenClassBinding{"Source", Guarded<Source_allocate>, Source_finalize},
};

} // namespace

// Takes ownership of `source`: on every failure path it is destroyed here, so the caller must not
// destroy it after a false result.
bool NewSourceObject(WrenVM* vm, int slot, OpenALAudio* audio, OpenALSourceImpl* source,
                     std::shared_ptr<HostMemoryAccount> sound)
{
    SourceRecord* record = NewForeignObject<SourceRecord>(vm, slot);
    if (record == nullptr)
    {
        // When the object cannot be made, the slot is set to null and the source is released, so
        // no device source is left without an owner.
        OpenALAudio::destroySource(source);
        wrenSetSlotNull(vm, slot);
        return false;
    }
    record->audio = audio;
    record->source = source;
    const std::shared_ptr<const VmLifetime> lifetime = HostOf(vm).vmLifetime();
    record->memory = HostMemoryAccount(lifetime);
    // The source itself is counted first; a fresh sound account is made only when the caller
    // passes none, which is how a clone avoids counting its buffer twice.
    bool counted = record->memory.resize(sizeof(OpenALSourceImpl));
    if (counted && sound == nullptr && source != nullptr)
    {
        sound = std::make_shared<HostMemoryAccount>(lifetime);
        // A negative sizeBytes is clamped, so it counts 0 bytes; a sizeBytes of 44100 counts
        // 44100.
        counted = sound->resize(static_cast<size_t>(std::max(source->sizeBytes, 0)));
    }
    record->sound = std::move(sound);
    // On a budget refusal the object stays in the slot without a source or sound account, so it
    // answers like a Source without a sound, and the call raises "Out of memory.".
    if (!counted)
    {
        record->sound = nullptr;
        OpenALAudio::destroySource(record->source);
        record->source = nullptr;
        RaiseOutOfMemory(vm);
        return false;
    }
    return true;
}

OpenALSourceImpl* ReadSourceArgument(WrenVM* vm, int slot)
{
    // ReadForeign gives null for a value that is not a Source object, so null comes back both for
    // that and for a Source without a sound.
    const SourceRecord* record = ReadForeign<SourceRecord>(vm, slot);
    return record != nullptr ? record->source : nullptr;
}

// The "source" family registers the method table and the class binding with its allocator and
// finalizer.
const WrenBindingFamily SourceFamily{"source", s_methods, s_classes};

} // namespace Orvel3D
