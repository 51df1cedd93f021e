// Resource.loadSound: one Source per path, kept in the WrenVm's per-VM cache, so a reload (a new VM) loads the
// sound again and no handle outlives its VM. Resource's other loaders join this family's table.
#include "wren/api/resource.h"

#include "wren/api/source.h"

#include "audio/openal_audio.h"

#include <array>
#include <string>

namespace Orvel3D
{

namespace
{

// A cached path answers without looking at the audio state; a failure caches nothing and is tried again.
void Resource_loadSound(WrenVM* vm)
{
    const char* argument = ReadString(vm, 1);
    if (argument == nullptr || argument[0] == '\0')
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    const std::string path = argument;
    WrenVm& host = HostOf(vm);
    if (const auto cached = host.soundCache.find(path); cached != host.soundCache.end())
    {
        wrenSetSlotHandle(vm, 0, cached->second);
        return;
    }
    OpenALSourceImpl* source = host.audio != nullptr ? host.audio->createSourceFromMountedPath(path.c_str()) : nullptr;
    if (source == nullptr || !NewSourceObject(vm, 0, host.audio, source))
    {
        wrenSetSlotNull(vm, 0);
        return;
    }
    host.soundCache[path] = wrenGetSlotHandle(vm, 0);
}

constexpr std::array s_methods{
    WrenMethodBinding{"Resource", Static, "loadSound(_)", Guarded<Resource_loadSound>},
};

} // namespace

const WrenBindingFamily ResourceFamily{"resource", s_methods, {}};

} // namespace Orvel3D
