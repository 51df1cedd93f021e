// The Audio bindings: each is a thin shell over one listener or global operation of the open audio device, or
// makes a new Source. Without a device every call does nothing and getters give their defaults.
#include "wren/wren_api.h"

#include "wren/api/source.h"

#include "openal/openal_audio.h"

#include <array>
#include <string>

namespace Orvel3D
{

namespace
{

OpenALAudio* device(WrenVM* vm)
{
    return HostOf(vm).audio;
}

// A getter of a List of `count` Numbers (at most six) preset to 0; the empty List without a device.
template <typename Getter> void listResult(WrenVM* vm, int count, Getter get)
{
    OpenALAudio* audio = device(vm);
    float v[6] = {};
    if (audio != nullptr)
        get(*audio, v);
    WriteFloatList(vm, 0, v, audio != nullptr ? count : 0);
}

// A setter of `count` Numbers from slot 1 on (at most six); nothing happens without a device or unless every
// argument is a Number.
template <typename Setter> void numbersArgument(WrenVM* vm, int count, Setter set)
{
    OpenALAudio* audio = device(vm);
    float v[6] = {};
    if (audio != nullptr && ReadFloats(vm, 1, count, v))
        set(*audio, v);
}

void Audio_newSource(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    const char* path = ReadString(vm, 1);
    OpenALSourceImpl* source =
        audio != nullptr && path != nullptr && path[0] != '\0' ? audio->createSourceFromMountedPath(path) : nullptr;
    if (source == nullptr)
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    (void)NewSourceObject(vm, 0, audio, source);
}

void Audio_play(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    if (OpenALSourceImpl* source = audio != nullptr ? ReadSourceArgument(vm, 1) : nullptr)
        audio->play(source);
}

void Audio_isPlaying(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    const OpenALSourceImpl* source = audio != nullptr ? ReadSourceArgument(vm, 1) : nullptr;
    wrenSetSlotBool(vm, 0, source != nullptr && audio->isPlaying(source));
}

// stop() and stop(_) share this function; the form without an argument has one slot and stops nothing, since
// the engine keeps no list of sources.
void Audio_stop(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    if (audio == nullptr || wrenGetSlotCount(vm) < 2)
        return;
    if (OpenALSourceImpl* source = ReadSourceArgument(vm, 1))
        audio->stop(source);
}

// Pauses nothing, for the same reason as stop().
void Audio_pause(WrenVM*) {}

void Audio_getVolume(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    wrenSetSlotDouble(vm, 0, audio != nullptr ? static_cast<double>(audio->getVolume()) : 1.0);
}

void Audio_setVolume(WrenVM* vm)
{
    numbersArgument(vm, 1, [](OpenALAudio& a, const float* v) { a.setVolume(v[0]); });
}

void Audio_getPosition(WrenVM* vm)
{
    listResult(vm, 3, [](OpenALAudio& a, float* v) { a.getPosition(&v[0], &v[1], &v[2]); });
}

void Audio_setPosition(WrenVM* vm)
{
    numbersArgument(vm, 3, [](OpenALAudio& a, const float* v) { a.setPosition(v[0], v[1], v[2]); });
}

void Audio_getOrientation(WrenVM* vm)
{
    listResult(vm, 6, [](OpenALAudio& a, float* v) { a.getOrientation(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]); });
}

void Audio_setOrientation(WrenVM* vm)
{
    numbersArgument(vm, 6,
                    [](OpenALAudio& a, const float* v) { a.setOrientation(v[0], v[1], v[2], v[3], v[4], v[5]); });
}

void Audio_getVelocity(WrenVM* vm)
{
    listResult(vm, 3, [](OpenALAudio& a, float* v) { a.getVelocity(&v[0], &v[1], &v[2]); });
}

void Audio_setVelocity(WrenVM* vm)
{
    numbersArgument(vm, 3, [](OpenALAudio& a, const float* v) { a.setVelocity(v[0], v[1], v[2]); });
}

void Audio_getDistanceModel(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    wrenSetSlotString(vm, 0, audio != nullptr ? audio->getDistanceModel() : "inverse_clamped");
}

void Audio_setDistanceModel(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    if (const char* model = audio != nullptr ? ReadString(vm, 1) : nullptr)
        audio->setDistanceModel(model);
}

void Audio_getDopplerScale(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    wrenSetSlotDouble(vm, 0, audio != nullptr ? static_cast<double>(audio->getDopplerScale()) : 1.0);
}

void Audio_setDopplerScale(WrenVM* vm)
{
    numbersArgument(vm, 1, [](OpenALAudio& a, const float* v) { a.setDopplerScale(v[0]); });
}

void Audio_getActiveSourceCount(WrenVM* vm)
{
    OpenALAudio* audio = device(vm);
    wrenSetSlotDouble(vm, 0, audio != nullptr ? audio->getActiveSourceCount() : 0);
}

constexpr std::array s_methods{
    WrenMethodBinding{"Audio", Static, "newSource(_)", Guarded<Audio_newSource>},
    WrenMethodBinding{"Audio", Static, "play(_)", Guarded<Audio_play>},
    WrenMethodBinding{"Audio", Static, "isPlaying(_)", Guarded<Audio_isPlaying>},
    WrenMethodBinding{"Audio", Static, "stop()", Guarded<Audio_stop>},
    WrenMethodBinding{"Audio", Static, "stop(_)", Guarded<Audio_stop>},
    WrenMethodBinding{"Audio", Static, "pause()", Guarded<Audio_pause>},
    WrenMethodBinding{"Audio", Static, "getVolume()", Guarded<Audio_getVolume>},
    WrenMethodBinding{"Audio", Static, "setVolume(_)", Guarded<Audio_setVolume>},
    WrenMethodBinding{"Audio", Static, "getPosition()", Guarded<Audio_getPosition>},
    WrenMethodBinding{"Audio", Static, "setPosition(_,_,_)", Guarded<Audio_setPosition>},
    WrenMethodBinding{"Audio", Static, "getOrientation()", Guarded<Audio_getOrientation>},
    WrenMethodBinding{"Audio", Static, "setOrientation(_,_,_,_,_,_)", Guarded<Audio_setOrientation>},
    WrenMethodBinding{"Audio", Static, "getVelocity()", Guarded<Audio_getVelocity>},
    WrenMethodBinding{"Audio", Static, "setVelocity(_,_,_)", Guarded<Audio_setVelocity>},
    WrenMethodBinding{"Audio", Static, "getDistanceModel()", Guarded<Audio_getDistanceModel>},
    WrenMethodBinding{"Audio", Static, "setDistanceModel(_)", Guarded<Audio_setDistanceModel>},
    WrenMethodBinding{"Audio", Static, "getDopplerScale()", Guarded<Audio_getDopplerScale>},
    WrenMethodBinding{"Audio", Static, "setDopplerScale(_)", Guarded<Audio_setDopplerScale>},
    WrenMethodBinding{"Audio", Static, "getActiveSourceCount()", Guarded<Audio_getActiveSourceCount>},
};

} // namespace

const WrenBindingFamily AudioFamily{"audio", s_methods, {}};

} // namespace Orvel3D
