// The Config, Resource and BlendResult bindings of the module "engine": TOML files as Wren Maps, the path-cached
// loads of configurations and .blend files, and what a loaded .blend offers scripts. The record of a BlendResult
// object is here so that other families can make and read them.
#pragma once

#include "instantiate/blend_instance.h"
#include "wren/host_memory.h"
#include "wren/wren_api.h"
#include "wren/wren_slots.h"

#include <string>
#include <utility>
#include <vector>

namespace Orvel3D
{

struct BlendResultRecord
{
    static constexpr ForeignClass Class = ForeignClass::BlendResult;
    // The host and the VM that made the object; the host outlives every object of its VMs. They let the finalizer
    // give up `configsMap`, which is registered with the host (released by its shutdown at the latest).
    WrenVm* host = nullptr;
    WrenVM* vm = nullptr;
    std::string path; // key of the host's BlendLibrary; empty for an object a script made with new()
    WrenHandle* configsMap = nullptr;
    // (class name, script module) of every class whose script path is not empty.
    std::vector<std::pair<std::string, std::string>> classes;
    // The parsed file held in the BlendLibrary under `path` (see StoredBlendBytes), counted in the VM's heap. The
    // path cache holds the one object of a path until the VM is freed, and the library forgets the file then.
    HostMemoryAccount memory;
};

} // namespace Orvel3D
