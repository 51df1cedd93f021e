// The records of the animation objects of the module "engine" (AnimationPlayOptions, AnimationBlendOptions,
// AnimationEvent, AnimationState). The Node binding `animations` makes AnimationState objects.
#pragma once

#include "wren/host_memory.h"
#include "wren/wren_api.h"
#include "wren/wren_slots.h"

#include <string>
#include <vector>

struct WrenHandle;

namespace Orvel3D
{

struct AnimationPlayOptionsRecord
{
    static constexpr ForeignClass Class = ForeignClass::AnimationPlayOptions;
    bool reverse = false;
};

// The key of one clip: the clip behind the object is looked up afresh at every call.
struct WrenAnimationStateData
{
    static constexpr ForeignClass Class = ForeignClass::AnimationState;
    std::string blendPath;
    std::string prefix;
    std::string clipName;
    // Counts the three texts in the VM's heap while the object lives (they copy a node's, whose prefix a script
    // chose).
    HostMemoryAccount memory;
};

struct AnimationEventRecord
{
    static constexpr ForeignClass Class = ForeignClass::AnimationEvent;
    std::string name;
    double time = 0.0;
    // Handles of the callbacks, in the order added; registered with `host`, which releases what is left at
    // shutdown. The finalizer gives the ones still registered up (WrenHandleLedger::releaseKeptAfterCall).
    std::vector<WrenHandle*> callbacks;
    WrenVm* host = nullptr;
    WrenVM* vm = nullptr;
};

} // namespace Orvel3D
