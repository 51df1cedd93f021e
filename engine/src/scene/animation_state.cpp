#include "scene/animation_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace Orvel3D
{

namespace
{

constexpr double FramesPerSecond = 24.0;
// lastFrame below this means the clip has not been evaluated yet.
constexpr float NotEvaluatedYet = -1e8f;

// The action's length in frames, never negative; single precision as the frame arithmetic is. A range that is not
// a number (a corrupt file) counts as zero length, so such a clip neither fires nor ends.
float lengthInFrames(const BlendActionData& action)
{
    return std::fmax(action.frameEnd - action.frameStart, 0.0f);
}

double lengthInSeconds(const BlendActionData& action)
{
    return static_cast<double>(lengthInFrames(action)) / FramesPerSecond;
}

// Narrows a frame count to float; values beyond the float range become infinities instead of an undefined cast.
float framesToFloat(double frames)
{
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (frames > largest)
    {
        return std::numeric_limits<float>::infinity();
    }
    if (frames < -largest)
    {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(frames);
}

// Appends "[index]", the array index part of a curve's second parameter name.
void appendArrayIndex(int32_t arrayIndex, std::string& name)
{
    name.append("[").append(std::to_string(arrayIndex)).append("]");
}

template <typename Map>
auto lookUp(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type>
{
    auto found = map.find(key);
    if (found == map.end())
    {
        return std::nullopt;
    }
    return found->second;
}

} // namespace

template <typename Visit>
void AnimationState::forEachCurveName(const std::string& prefix, const BlendActionData& action, std::string& name,
                                      std::string& indexedName, Visit&& visit)
{
    for (const BlendFCurveData& curve : action.fcurves)
    {
        writeParameterName(prefix, curve.rnaPath, name);
        if (name.empty())
        {
            continue;
        }
        indexedName.assign(name);
        appendArrayIndex(curve.arrayIndex, indexedName);
        visit(curve, name);
        visit(curve, indexedName);
    }
}

std::optional<float> AnimationState::getFloat(const std::string& key) const
{
    return lookUp(floats, key);
}

std::optional<int> AnimationState::getInt(const std::string& key) const
{
    return lookUp(ints, key);
}

std::optional<bool> AnimationState::getBool(const std::string& key) const
{
    return lookUp(bools, key);
}

void AnimationState::setFloat(const std::string& key, float value)
{
    floats[key] = value;
}

void AnimationState::setInt(const std::string& key, int value)
{
    ints[key] = value;
}

void AnimationState::setBool(const std::string& key, bool value)
{
    bools[key] = value;
}

void AnimationState::clearParameters()
{
    floats.clear();
    ints.clear();
    bools.clear();
}

size_t AnimationState::ParameterEntryBytes(const std::string& key)
{
    return key.size() + ParameterEntryOverheadBytes;
}

size_t AnimationState::newParameterBytesOfClip(const std::string& prefix, const std::string& clipName) const
{
    const BlendActionData* action = findAction(clipName);
    if (!action)
    {
        return 0;
    }
    // A name repeats when its data path (and array index) does: the curves of one vector property share the name
    // without an index. Counted by the curves' own texts, so no name is kept beyond the one being built.
    std::unordered_set<std::string_view> paths;
    std::set<std::pair<std::string_view, int32_t>> indexedPaths;
    size_t bytes = 0;
    std::string name;
    for (const BlendFCurveData& curve : action->fcurves)
    {
        writeParameterName(prefix, curve.rnaPath, name);
        if (name.empty())
        {
            continue;
        }
        if (paths.insert(curve.rnaPath).second && !floats.contains(name))
        {
            bytes += ParameterEntryBytes(name);
        }
        if (indexedPaths.insert({curve.rnaPath, curve.arrayIndex}).second)
        {
            appendArrayIndex(curve.arrayIndex, name);
            if (!floats.contains(name))
            {
                bytes += ParameterEntryBytes(name);
            }
        }
    }
    return bytes;
}

void AnimationState::registerActions(const std::string& /*blendPath*/, const std::string& /*prefix*/,
                                     const std::unordered_map<std::string, BlendActionData>& newActions)
{
    for (const auto& [name, action] : newActions)
    {
        actions[name] = action;
    }
}

bool AnimationState::clipKeyEquals(const PlayingClip& clip, const std::string& blendPath, const std::string& prefix,
                                   const std::string& clipName)
{
    return clip.blendPath == blendPath && clip.prefix == prefix && clip.clipName == clipName;
}

AnimationState::PlayingClip* AnimationState::findClip(const std::string& blendPath, const std::string& prefix,
                                                      const std::string& clipName)
{
    for (PlayingClip& clip : clips)
    {
        if (clipKeyEquals(clip, blendPath, prefix, clipName))
        {
            return &clip;
        }
    }
    return nullptr;
}

const AnimationState::PlayingClip* AnimationState::findClip(const std::string& blendPath, const std::string& prefix,
                                                            const std::string& clipName) const
{
    return const_cast<AnimationState*>(this)->findClip(blendPath, prefix, clipName);
}

const BlendActionData* AnimationState::findAction(const std::string& clipName) const
{
    auto found = actions.find(clipName);
    return found == actions.end() ? nullptr : &found->second;
}

void AnimationState::playClip(const std::string& blendPath, const std::string& prefix, const std::string& clipName,
                              const AnimationPlayOptions& options)
{
    const BlendActionData* action = findAction(clipName);
    if (!action)
    {
        return;
    }
    // The parameters the clip writes exist from now on, so that what a clip will hold is known when it starts.
    forEachCurveName(prefix, *action, nameScratch, indexedNameScratch,
                     [&](const BlendFCurveData&, const std::string& key) { floats.try_emplace(key, 0.0f); });
    auto existing = std::find_if(clips.begin(), clips.end(), [&](const PlayingClip& clip) {
        return clipKeyEquals(clip, blendPath, prefix, clipName);
    });
    if (existing != clips.end())
    {
        clips.erase(existing);
    }
    PlayingClip clip;
    clip.blendPath = blendPath;
    clip.prefix = prefix;
    clip.clipName = clipName;
    clip.startTime = currentTime - options.startOffset;
    clip.pausedTime = options.startOffset;
    clip.paused = false;
    clip.reverse = options.reverse;
    clip.speed = options.speed;
    clip.lastFrame = -1e9f;
    clips.push_back(std::move(clip));
}

void AnimationState::pauseClip(const std::string& blendPath, const std::string& prefix, const std::string& clipName)
{
    PlayingClip* clip = findClip(blendPath, prefix, clipName);
    // Pausing again would recompute the position from the stale start time and jump; a paused clip stays put.
    if (!clip || clip->paused)
    {
        return;
    }
    const BlendActionData* action = findAction(clip->clipName);
    if (!action)
    {
        return;
    }
    const double length = lengthInSeconds(*action);
    double t = (currentTime - clip->startTime) * clip->speed;
    if (clip->reverse)
    {
        t = length - t;
    }
    clip->pausedTime = std::clamp(t, 0.0, length);
    clip->paused = true;
}

void AnimationState::resumeClip(const std::string& blendPath, const std::string& prefix, const std::string& clipName)
{
    PlayingClip* clip = findClip(blendPath, prefix, clipName);
    if (!clip || !clip->paused)
    {
        return;
    }
    double played = clip->pausedTime;
    const BlendActionData* action = findAction(clip->clipName);
    if (clip->reverse && action)
    {
        played = lengthInSeconds(*action) - clip->pausedTime;
    }
    // A clip of speed 0 stands still wherever its start time lies; do not divide by it.
    clip->startTime = clip->speed != 0.0 ? currentTime - played / clip->speed : currentTime;
    clip->paused = false;
}

std::optional<double> AnimationState::getClipLength(const std::string& /*blendPath*/, const std::string& /*prefix*/,
                                                    const std::string& clipName) const
{
    const BlendActionData* action = findAction(clipName);
    if (!action)
    {
        return std::nullopt;
    }
    return lengthInSeconds(*action);
}

std::optional<double> AnimationState::getClipCurrentTime(const std::string& blendPath, const std::string& prefix,
                                                         const std::string& clipName) const
{
    const PlayingClip* clip = findClip(blendPath, prefix, clipName);
    const BlendActionData* action = clip ? findAction(clip->clipName) : nullptr;
    if (!action)
    {
        return std::nullopt;
    }
    const double length = lengthInSeconds(*action);
    if (length < 1e-9)
    {
        return 0.0;
    }
    if (clip->paused)
    {
        return clip->pausedTime;
    }
    double t = (currentTime - clip->startTime) * clip->speed;
    if (clip->reverse)
    {
        t = length - t;
    }
    return std::clamp(t, 0.0, length);
}

std::optional<double> AnimationState::getClipCurrentTimeNormalized(const std::string& blendPath,
                                                                   const std::string& prefix,
                                                                   const std::string& clipName) const
{
    const BlendActionData* action = findAction(clipName);
    const std::optional<double> time = getClipCurrentTime(blendPath, prefix, clipName);
    if (!action || !time)
    {
        return std::nullopt;
    }
    const double length = lengthInSeconds(*action);
    if (length < 1e-9)
    {
        return std::nullopt;
    }
    return std::clamp(*time / length, 0.0, 1.0);
}

float AnimationState::evaluateCurve(const std::vector<BlendKeyframe>& keys, float frame)
{
    if (keys.empty())
    {
        return 0.0f;
    }
    if (keys.size() == 1 || frame <= keys.front().frame)
    {
        return keys.front().value;
    }
    if (frame >= keys.back().frame)
    {
        return keys.back().value;
    }
    for (size_t k = 1; k < keys.size(); ++k)
    {
        if (keys[k].frame >= frame)
        {
            const BlendKeyframe& before = keys[k - 1];
            const float gap = keys[k].frame - before.frame;
            const float w = gap > 1e-6f ? (frame - before.frame) / gap : 0.0f;
            return before.value + w * (keys[k].value - before.value);
        }
    }
    // Only keys out of order or a frame that is not a number get here; the last key is the sound answer.
    return keys.back().value;
}

void AnimationState::writeParameterName(const std::string& prefix, const std::string& dataPath, std::string& out)
{
    out.assign(prefix);
    const size_t n = dataPath.size();
    if (n >= 4 && dataPath[0] == '[' && dataPath[1] == '"' && dataPath[n - 2] == '"' && dataPath[n - 1] == ']')
    {
        out.append(dataPath, 2, n - 4);
        return;
    }
    out.append(dataPath);
}

std::string AnimationState::pathFromDataPath(const std::string& prefix, const std::string& dataPath)
{
    std::string name;
    writeParameterName(prefix, dataPath, name);
    return name;
}

size_t AnimationState::eventBytes(const FiredEvent& event)
{
    return sizeof(FiredEvent) + event.blendPath.size() + event.prefix.size() + event.clipName.size() +
           event.eventName.size();
}

void AnimationState::queueEvent(const PlayingClip& clip, const std::string& eventName, double time)
{
    FiredEvent event{clip.blendPath, clip.prefix, clip.clipName, eventName, time};
    const size_t bytes = eventBytes(event);
    while (!events.empty() &&
           (events.size() > MaxQueuedEvents - 1 || queuedEventBytes + bytes > MaxQueuedEventBytes))
    {
        queuedEventBytes -= std::min(queuedEventBytes, eventBytes(events.front()));
        events.pop_front();
    }
    events.push_back(std::move(event));
    queuedEventBytes += bytes;
}

bool AnimationState::advanceClip(PlayingClip& clip, const BlendActionData& action, double clock)
{
    const float length = lengthInFrames(action);
    if (length < 1e-6f)
    {
        return true;
    }
    const float played = framesToFloat((clock - clip.startTime) * FramesPerSecond * clip.speed);
    const float position = clip.reverse ? length - played : played;
    if (position >= length || position < 0.0f)
    {
        queueEvent(clip, "onEnd", static_cast<double>(length) / FramesPerSecond);
        return false;
    }
    const bool isFirstEvaluation = clip.lastFrame < NotEvaluatedYet;
    if (isFirstEvaluation)
    {
        queueEvent(clip, "onStart", 0.0);
    }
    const float frame = action.frameStart + position;
    // Reused buffers, and no name is ever made here: playClip made (and its caller counted) every name the clip's
    // action had then, so a name that is missing now (the parameters were cleared by a reload, or the action was
    // replaced by one with other curves) stays missing until the clip is played again. Each curve writes the
    // property's name (the last curve of a vector property leaves its value there) and the name with the curve's
    // array index, which keeps every component.
    const BlendFCurveData* evaluated = nullptr;
    float value = 0.0f;
    forEachCurveName(clip.prefix, action, nameScratch, indexedNameScratch,
                     [&](const BlendFCurveData& curve, const std::string& key) {
                         if (&curve != evaluated)
                         {
                             value = evaluateCurve(curve.keys, frame);
                             evaluated = &curve;
                         }
                         if (const auto parameter = floats.find(key); parameter != floats.end())
                         {
                             parameter->second = value;
                         }
                     });
    if (clip.lastFrame > NotEvaluatedYet)
    {
        for (const BlendMarkerData& marker : action.markers)
        {
            const bool crossed = clip.reverse ? (frame <= marker.frame && marker.frame < clip.lastFrame)
                                              : (clip.lastFrame < marker.frame && marker.frame <= frame);
            if (crossed)
            {
                queueEvent(clip, marker.name, static_cast<double>(marker.frame) / FramesPerSecond);
            }
        }
    }
    clip.lastFrame = frame;
    return true;
}

void AnimationState::update(double clock)
{
    currentTime = clock;
    size_t index = 0;
    while (index < clips.size())
    {
        PlayingClip& clip = clips[index];
        const BlendActionData* action = clip.paused ? nullptr : findAction(clip.clipName);
        if (action && !advanceClip(clip, *action, clock))
        {
            clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        ++index;
    }
}

std::vector<AnimationState::FiredEvent> AnimationState::getAndClearPendingEvents(const std::string& blendPath,
                                                                                 const std::string& prefix,
                                                                                 const std::string& clipName)
{
    auto matches = [&](const FiredEvent& event) {
        return event.clipName == clipName && event.prefix == prefix && event.blendPath == blendPath;
    };
    std::vector<FiredEvent> taken;
    // Scripts ask every frame for every clip; most asks find nothing and must not rebuild the queue.
    if (std::none_of(events.begin(), events.end(), matches))
    {
        return taken;
    }
    std::deque<FiredEvent> kept;
    for (FiredEvent& event : events)
    {
        if (matches(event))
        {
            taken.push_back(std::move(event));
        }
        else
        {
            kept.push_back(std::move(event));
        }
    }
    events = std::move(kept);
    queuedEventBytes = 0;
    for (const FiredEvent& event : events)
    {
        queuedEventBytes += eventBytes(event);
    }
    return taken;
}

} // namespace Orvel3D
