#include "wren/api/animation.h"

#include "log/logger.h"
#include "scene/animation_state.h"
#include "wren/host_memory.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace Orvel3D
{

namespace
{

struct AnimationBlendOptionsRecord
{
};

// Callbacks may invoke events themselves; past this depth of invocations inside invocations the callbacks are
// skipped, so a script cannot exhaust the native stack. Within the depth, callbacks that each invoke again would
// still multiply (ten callbacks eight deep are 10^8 calls), so one outermost invoke runs at most
// MaxInvokeCallbacks callbacks in all, its nested invokes included. What was skipped is told in one warning, at
// the end of the outermost invoke.
constexpr int MaxInvokeDepth = 8;
constexpr long MaxInvokeCallbacks = 10000;
int s_invokeDepth = 0;
long s_invokeCallbacks = 0;      // callbacks run under the running outermost invoke
long s_skippedForDepth = 0;      // callbacks not run for the depth, under the same
long s_skippedForCount = 0;      // callbacks not run for the count, under the same

// The host, when the VM has one (the animation state lives there).
WrenVm* hostOrNull(WrenVM* vm)
{
    return wrenGetUserData(vm) != nullptr ? &HostOf(vm) : nullptr;
}

// --- AnimationPlayOptions ---

void AnimationPlayOptions_allocate(WrenVM* vm)
{
    NewForeignRecord<AnimationPlayOptionsRecord>(vm, 0, 0);
}

void AnimationPlayOptions_finalize(void*)
{
}

void AnimationPlayOptions_reverse(WrenVM* vm)
{
    wrenSetSlotBool(vm, 0, ReceiverRecord<AnimationPlayOptionsRecord>(vm).reverse);
}

void AnimationPlayOptions_reverse_eq(WrenVM* vm)
{
    if (SlotIsBool(vm, 1))
    {
        ReceiverRecord<AnimationPlayOptionsRecord>(vm).reverse = wrenGetSlotBool(vm, 1);
    }
}

void AnimationBlendOptions_allocate(WrenVM* vm)
{
    NewForeignRecord<AnimationBlendOptionsRecord>(vm, 0, 0);
}

void AnimationBlendOptions_finalize(void*)
{
}

// --- AnimationEvent ---

void AnimationEvent_allocate(WrenVM* vm)
{
    NewForeignRecord<AnimationEventRecord>(vm, 0, 0);
}

// Gives up the callbacks that are still registered with the host (shutdown has released the others).
void AnimationEvent_finalize(void* data)
{
    auto* record = static_cast<AnimationEventRecord*>(data);
    if (record->host != nullptr)
    {
        for (WrenHandle* callback : record->callbacks)
        {
            record->host->handleLedger().releaseKeptAfterCall(record->vm, callback);
        }
    }
    record->~AnimationEventRecord();
}

AnimationEventRecord& receiverEvent(WrenVM* vm)
{
    return ReceiverRecord<AnimationEventRecord>(vm);
}

void AnimationEvent_name(WrenVM* vm)
{
    const std::string& name = receiverEvent(vm).name;
    wrenSetSlotBytes(vm, 0, name.data(), name.size());
}

void AnimationEvent_time(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, receiverEvent(vm).time);
}

// Takes functions only: any other value could never be called, and would fail every invoke.
void AnimationEvent_addCallback(WrenVM* vm)
{
    WrenVm* host = hostOrNull(vm);
    if (host == nullptr || !SlotIsFunction(vm, 1))
    {
        return;
    }
    AnimationEventRecord& record = receiverEvent(vm);
    WrenHandle* callback = wrenGetSlotHandle(vm, 1);
    record.callbacks.push_back(callback);
    record.host = host;
    record.vm = vm;
    host->registerAnimationHandleToRelease(callback);
}

// Finds the first callback that is the same object as the argument and lets it go.
void AnimationEvent_removeCallback(WrenVM* vm)
{
    AnimationEventRecord& record = receiverEvent(vm);
    if (record.callbacks.empty() || record.vm != vm)
    {
        return;
    }
    const int stored = EnsureScratchSlots(vm, 1);
    for (auto at = record.callbacks.begin(); at != record.callbacks.end(); ++at)
    {
        wrenSetSlotHandle(vm, stored, *at);
        if (SlotsHoldSameObject(vm, 1, stored))
        {
            WrenHandle* callback = *at;
            record.callbacks.erase(at);
            if (record.host != nullptr && record.host->unregisterAnimationHandleToRelease(callback))
            {
                wrenReleaseHandle(vm, callback);
            }
            return;
        }
    }
}

// Sets the name and time from the arguments of the right types, then calls every callback with the event, in
// the order added, each on a fiber of its own: a callback that aborts is reported with its module and line and
// the others still run. A callback removed by an earlier one is not called.
void AnimationEvent_invoke(WrenVM* vm)
{
    AnimationEventRecord& record = receiverEvent(vm);
    if (const char* name = ReadString(vm, 1))
    {
        record.name = name;
    }
    if (SlotIsNumber(vm, 2))
    {
        record.time = wrenGetSlotDouble(vm, 2);
    }
    if (record.callbacks.empty() || record.vm != vm)
    {
        return;
    }
    if (s_invokeDepth >= MaxInvokeDepth)
    {
        s_skippedForDepth += static_cast<long>(record.callbacks.size());
        return;
    }
    if (s_invokeDepth == 0)
    {
        s_invokeCallbacks = s_skippedForDepth = s_skippedForCount = 0;
    }
    const int first = EnsureScratchSlots(vm, 3);
    WrenHandle* eventObject = wrenGetSlotHandle(vm, 0);
    WrenHandle* callMethod = wrenMakeCallHandle(vm, "call(_)");
    const std::vector<WrenHandle*> callbacks = record.callbacks;
    ++s_invokeDepth;
    for (WrenHandle* callback : callbacks)
    {
        if (std::find(record.callbacks.begin(), record.callbacks.end(), callback) == record.callbacks.end())
        {
            continue;
        }
        if (s_invokeCallbacks >= MaxInvokeCallbacks)
        {
            ++s_skippedForCount;
            continue;
        }
        ++s_invokeCallbacks;
        wrenEnsureSlots(vm, first + 3);
        wrenSetSlotHandle(vm, first, callback);
        wrenSetSlotHandle(vm, first + 1, eventObject);
        (void)CallNested(vm, callMethod, first, first + 2);
    }
    --s_invokeDepth;
    wrenReleaseHandle(vm, callMethod);
    wrenReleaseHandle(vm, eventObject);
    if (s_invokeDepth == 0 && s_skippedForDepth + s_skippedForCount > 0)
    {
        ORVEL_WARN("AnimationEvent.invoke: {} callbacks were skipped ({} invoked events more than {} deep, {} came "
                   "after the {} callbacks one invoke may run in all)",
                   s_skippedForDepth + s_skippedForCount, s_skippedForDepth, MaxInvokeDepth, s_skippedForCount,
                   MaxInvokeCallbacks);
    }
}

// --- AnimationState ---

void AnimationState_allocate(WrenVM* vm)
{
    NewForeignRecord<WrenAnimationStateData>(vm, 0, 0);
}

void AnimationState_finalize(void* data)
{
    static_cast<WrenAnimationStateData*>(data)->~WrenAnimationStateData();
}

const WrenAnimationStateData& receiverState(WrenVM* vm)
{
    return ReceiverRecord<WrenAnimationStateData>(vm);
}

// The parameter name of a script's key: a key with a full stop is a full name, any other key gets the prefix.
std::string animationStateParamPath(const WrenAnimationStateData& state, const char* key)
{
    if (key == nullptr)
    {
        return std::string();
    }
    const std::string text(key);
    return text.find('.') != std::string::npos ? text : state.prefix + text;
}

void AnimationState_name(WrenVM* vm)
{
    const std::string& name = receiverState(vm).clipName;
    wrenSetSlotBytes(vm, 0, name.data(), name.size());
}

// Writes a clip query's answer, 0 when it is empty or the VM has no host.
template <std::optional<double> (AnimationState::*Query)(const std::string&, const std::string&,
                                                         const std::string&) const>
void clipNumber(WrenVM* vm)
{
    const WrenVm* host = hostOrNull(vm);
    const WrenAnimationStateData& state = receiverState(vm);
    const std::optional<double> value =
        host != nullptr ? (host->animation.*Query)(state.blendPath, state.prefix, state.clipName) : std::nullopt;
    wrenSetSlotDouble(vm, 0, value.value_or(0.0));
}

// Sets the parameter of the script's key in slot 1 to `value` in `table` of the host's animation state. A new name
// counts in the VM's memory for the rest of the game (parameters stay until the next load): past the budget the
// call fails with "Out of memory." and nothing is set.
template <typename Value>
void setParameter(WrenVM* vm, std::unordered_map<std::string, Value>& table, const char* key, Value value)
{
    std::string name = animationStateParamPath(receiverState(vm), key);
    if (auto found = table.find(name); found != table.end())
    {
        found->second = value;
        return;
    }
    if (!ReserveForVmLife(vm, AnimationState::ParameterEntryBytes(name)))
    {
        RaiseOutOfMemory(vm);
        return;
    }
    table.emplace(std::move(name), value);
}

void AnimationState_getFloat(WrenVM* vm)
{
    const WrenVm* host = hostOrNull(vm);
    const char* key = ReadString(vm, 1);
    std::optional<float> value;
    if (host != nullptr && key != nullptr)
    {
        value = host->animation.getFloat(animationStateParamPath(receiverState(vm), key));
    }
    wrenSetSlotDouble(vm, 0, value.value_or(0.0f));
}

void AnimationState_setFloat(WrenVM* vm)
{
    WrenVm* host = hostOrNull(vm);
    const char* key = ReadString(vm, 1);
    if (host != nullptr && key != nullptr && SlotIsNumber(vm, 2))
    {
        setParameter(vm, host->animation.floats, key, ReadFloat(vm, 2));
    }
}

void AnimationState_getInt(WrenVM* vm)
{
    const WrenVm* host = hostOrNull(vm);
    const char* key = ReadString(vm, 1);
    std::optional<int> value;
    if (host != nullptr && key != nullptr)
    {
        value = host->animation.getInt(animationStateParamPath(receiverState(vm), key));
    }
    wrenSetSlotDouble(vm, 0, value.value_or(0));
}

void AnimationState_setInt(WrenVM* vm)
{
    WrenVm* host = hostOrNull(vm);
    const char* key = ReadString(vm, 1);
    if (host != nullptr && key != nullptr && SlotIsNumber(vm, 2))
    {
        setParameter(vm, host->animation.ints, key, static_cast<int32_t>(ReadInt32(vm, 2)));
    }
}

void AnimationState_getBool(WrenVM* vm)
{
    const WrenVm* host = hostOrNull(vm);
    const char* key = ReadString(vm, 1);
    std::optional<bool> value;
    if (host != nullptr && key != nullptr)
    {
        value = host->animation.getBool(animationStateParamPath(receiverState(vm), key));
    }
    wrenSetSlotBool(vm, 0, value.value_or(false));
}

void AnimationState_setBool(WrenVM* vm)
{
    WrenVm* host = hostOrNull(vm);
    const char* key = ReadString(vm, 1);
    if (host != nullptr && key != nullptr && SlotIsBool(vm, 2))
    {
        setParameter(vm, host->animation.bools, key, wrenGetSlotBool(vm, 2));
    }
}

void AnimationState_play(WrenVM* vm)
{
    WrenVm* host = hostOrNull(vm);
    if (host == nullptr)
    {
        return;
    }
    AnimationPlayOptions options;
    if (const AnimationPlayOptionsRecord* given = ReadForeign<AnimationPlayOptionsRecord>(vm, 1))
    {
        options.reverse = given->reverse;
    }
    const WrenAnimationStateData& state = receiverState(vm);
    // The parameters the clip will write are made when it starts and count in the VM's memory from then on.
    if (!ReserveForVmLife(vm, host->animation.newParameterBytesOfClip(state.prefix, state.clipName)))
    {
        RaiseOutOfMemory(vm);
        return;
    }
    host->animation.playClip(state.blendPath, state.prefix, state.clipName, options);
}

void AnimationState_pause(WrenVM* vm)
{
    if (WrenVm* host = hostOrNull(vm))
    {
        const WrenAnimationStateData& state = receiverState(vm);
        host->animation.pauseClip(state.blendPath, state.prefix, state.clipName);
    }
}

void AnimationState_resume(WrenVM* vm)
{
    if (WrenVm* host = hostOrNull(vm))
    {
        const WrenAnimationStateData& state = receiverState(vm);
        host->animation.resumeClip(state.blendPath, state.prefix, state.clipName);
    }
}

void AnimationState_events(WrenVM* vm)
{
    WrenVm* host = hostOrNull(vm);
    const WrenAnimationStateData& state = receiverState(vm);
    const std::string key = state.blendPath + '\x01' + state.prefix + '\x01' + state.clipName;
    WrenHandle* map = host != nullptr ? host->getOrCreateAnimationEventsMap(key, EnsureScratchSlots(vm, 1)) : nullptr;
    if (map == nullptr)
    {
        wrenSetSlotNewMap(vm, 0);
        return;
    }
    wrenSetSlotHandle(vm, 0, map);
}

void AnimationState_pendingEvents(WrenVM* vm)
{
    WrenVm* host = hostOrNull(vm);
    std::vector<AnimationState::FiredEvent> fired;
    if (host != nullptr)
    {
        const WrenAnimationStateData& state = receiverState(vm);
        fired = host->animation.getAndClearPendingEvents(state.blendPath, state.prefix, state.clipName);
    }
    const int element = EnsureScratchSlots(vm, 1);
    wrenSetSlotNewList(vm, 0);
    for (AnimationState::FiredEvent& event : fired)
    {
        AnimationEventRecord* record = NewForeignObject<AnimationEventRecord>(vm, element);
        if (record == nullptr)
        {
            return;
        }
        record->name = std::move(event.eventName);
        record->time = event.time;
        wrenInsertInList(vm, 0, -1, element);
    }
}

constexpr WrenMethodBinding s_methods[] = {
    WrenMethodBinding{"AnimationPlayOptions", Instance, "reverse", Guarded<AnimationPlayOptions_reverse>},
    WrenMethodBinding{"AnimationPlayOptions", Instance, "reverse=(_)", Guarded<AnimationPlayOptions_reverse_eq>},
    WrenMethodBinding{"AnimationEvent", Instance, "name", Guarded<AnimationEvent_name>},
    WrenMethodBinding{"AnimationEvent", Instance, "time", Guarded<AnimationEvent_time>},
    WrenMethodBinding{"AnimationEvent", Instance, "addCallback(_)", Guarded<AnimationEvent_addCallback>},
    WrenMethodBinding{"AnimationEvent", Instance, "removeCallback(_)", Guarded<AnimationEvent_removeCallback>},
    WrenMethodBinding{"AnimationEvent", Instance, "invoke(_,_)", Guarded<AnimationEvent_invoke>},
    WrenMethodBinding{"AnimationState", Instance, "name", Guarded<AnimationState_name>},
    WrenMethodBinding{"AnimationState", Instance, "length",
                      Guarded<clipNumber<&AnimationState::getClipLength>>},
    WrenMethodBinding{"AnimationState", Instance, "currentTimeSeconds",
                      Guarded<clipNumber<&AnimationState::getClipCurrentTime>>},
    WrenMethodBinding{"AnimationState", Instance, "currentTimeNormalized",
                      Guarded<clipNumber<&AnimationState::getClipCurrentTimeNormalized>>},
    WrenMethodBinding{"AnimationState", Instance, "getFloat(_)", Guarded<AnimationState_getFloat>},
    WrenMethodBinding{"AnimationState", Instance, "setFloat(_,_)", Guarded<AnimationState_setFloat>},
    WrenMethodBinding{"AnimationState", Instance, "getInt(_)", Guarded<AnimationState_getInt>},
    WrenMethodBinding{"AnimationState", Instance, "setInt(_,_)", Guarded<AnimationState_setInt>},
    WrenMethodBinding{"AnimationState", Instance, "getBool(_)", Guarded<AnimationState_getBool>},
    WrenMethodBinding{"AnimationState", Instance, "setBool(_,_)", Guarded<AnimationState_setBool>},
    WrenMethodBinding{"AnimationState", Instance, "play(_)", Guarded<AnimationState_play>},
    WrenMethodBinding{"AnimationState", Instance, "pause()", Guarded<AnimationState_pause>},
    WrenMethodBinding{"AnimationState", Instance, "resume()", Guarded<AnimationState_resume>},
    WrenMethodBinding{"AnimationState", Instance, "events", Guarded<AnimationState_events>},
    WrenMethodBinding{"AnimationState", Instance, "pendingEvents", Guarded<AnimationState_pendingEvents>},
};

constexpr WrenClassBinding s_classes[] = {
    WrenClassBinding{"AnimationPlayOptions", Guarded<AnimationPlayOptions_allocate>, AnimationPlayOptions_finalize},
    WrenClassBinding{"AnimationBlendOptions", Guarded<AnimationBlendOptions_allocate>,
                     AnimationBlendOptions_finalize},
    WrenClassBinding{"AnimationEvent", Guarded<AnimationEvent_allocate>, AnimationEvent_finalize},
    WrenClassBinding{"AnimationState", Guarded<AnimationState_allocate>, AnimationState_finalize},
};

} // namespace

const WrenBindingFamily AnimationFamily{"animation", s_methods, s_classes};

} // namespace Orvel3D
