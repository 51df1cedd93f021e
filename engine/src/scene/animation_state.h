// Playback of loaded actions as clips at 24 frames per second: the registered actions, the playing clips, the
// float, integer and boolean animation parameters that curves and scripts write, and a bounded queue (1024 events,
// 16 MiB) of fired events ("onStart", markers, "onEnd") that scripts collect per clip. It never logs; a curve with
// unsorted or non-number keys, or a clip with speed 0, gives finite work and no out-of-range read.
#pragma once

#include "blend/blend_records.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvel3D
{

struct AnimationPlayOptions
{
    bool reverse = false;
    // Seconds of clip time already played when the clip starts.
    double startOffset = 0.0;
    // Clip seconds per clock second.
    double speed = 1.0;
};

class AnimationState
{
public:
    struct PlayingClip
    {
        std::string blendPath;
        std::string prefix;
        std::string clipName;
        double startTime = 0.0;
        double pausedTime = 0.0;
        bool paused = false;
        bool reverse = false;
        double speed = 1.0;
        float lastFrame = -1e9f;
    };

    struct FiredEvent
    {
        std::string blendPath;
        std::string prefix;
        std::string clipName;
        std::string eventName;
        double time = 0.0;
    };

    // The stored parameter of `key`, or empty.
    [[nodiscard]] std::optional<float> getFloat(const std::string& key) const;
    [[nodiscard]] std::optional<int> getInt(const std::string& key) const;
    [[nodiscard]] std::optional<bool> getBool(const std::string& key) const;

    // Inserts `key` or replaces its value.
    void setFloat(const std::string& key, float value);
    void setInt(const std::string& key, int value);
    void setBool(const std::string& key, bool value);

    // Removes every float, integer and boolean parameter (a new game starts without its predecessor's).
    void clearParameters();

    // What one parameter of the name `key` holds: the name and the table entry around it.
    [[nodiscard]] static size_t ParameterEntryBytes(const std::string& key);

    // The bytes (ParameterEntryBytes) of the float parameters that playing the action `clipName` under `prefix`
    // would add: the names its curves write that do not exist yet. 0 when no such action is registered.
    [[nodiscard]] size_t newParameterBytesOfClip(const std::string& prefix, const std::string& clipName) const;

    // Copies every action of `newActions` in under its name, replacing a registered action of that name from any
    // file. `blendPath` and `prefix` take no part.
    void registerActions(const std::string& blendPath, const std::string& prefix,
                         const std::unordered_map<std::string, BlendActionData>& newActions);

    // Starts (or restarts) the clip of this key at the current clock; nothing when no action named `clipName` is
    // registered. A restarted clip keeps its queued events and fires "onStart" again. The float parameters its
    // curves write are made now (0 until the clip is first evaluated) when they do not exist yet.
    void playClip(const std::string& blendPath, const std::string& prefix, const std::string& clipName,
                  const AnimationPlayOptions& options);

    // Freezes the clip at its current position; nothing when there is no such clip, its action is not
    // registered, or it is already paused.
    void pauseClip(const std::string& blendPath, const std::string& prefix, const std::string& clipName);

    // Continues a paused clip from where it was paused; nothing for a clip that is missing or not paused.
    void resumeClip(const std::string& blendPath, const std::string& prefix, const std::string& clipName);

    // The length in seconds of the action named `clipName`; empty when it is not registered.
    [[nodiscard]] std::optional<double> getClipLength(const std::string& blendPath, const std::string& prefix,
                                                      const std::string& clipName) const;

    // The clip's position in seconds, 0 to its length; empty when the clip is not playing or its action is gone.
    [[nodiscard]] std::optional<double> getClipCurrentTime(const std::string& blendPath, const std::string& prefix,
                                                           const std::string& clipName) const;

    // The clip's position as a fraction 0 to 1 of its length; empty also for a clip of zero length.
    [[nodiscard]] std::optional<double> getClipCurrentTimeNormalized(const std::string& blendPath,
                                                                     const std::string& prefix,
                                                                     const std::string& clipName) const;

    // Advances every playing clip to the clock value `clock` (seconds): writes curve values into the float
    // parameters, queues events, and removes clips that have ended. A curve writes the parameter
    // pathFromDataPath names and that name followed by its array index in brackets ("Hero.location[2]").
    void update(double clock);

    // Takes the queued events of this clip key out of the queue, oldest first; other events stay in order.
    [[nodiscard]] std::vector<FiredEvent> getAndClearPendingEvents(const std::string& blendPath,
                                                                   const std::string& prefix,
                                                                   const std::string& clipName);

    // True when the clip's blend path, prefix and clip name equal the three given strings.
    [[nodiscard]] static bool clipKeyEquals(const PlayingClip& clip, const std::string& blendPath,
                                            const std::string& prefix, const std::string& clipName);

    // The parameter name a curve with data path `dataPath` writes: `prefix` followed by the property name for a
    // custom-property path of the form ["name"], else `prefix` followed by `dataPath`.
    [[nodiscard]] static std::string pathFromDataPath(const std::string& prefix, const std::string& dataPath);

    // The value of the curve at `frame`: linear between key centre points, clamped to the first and last keys,
    // 0 without keys. Keys out of order or not numbers never lead outside the key list.
    [[nodiscard]] static float evaluateCurve(const std::vector<BlendKeyframe>& keys, float frame);

    std::unordered_map<std::string, float> floats;
    std::unordered_map<std::string, int32_t> ints;
    std::unordered_map<std::string, bool> bools;
    std::unordered_map<std::string, BlendActionData> actions;
    std::vector<PlayingClip> clips;
    std::deque<FiredEvent> events;
    double currentTime = 0.0;

    // The queue keeps at most this many events, dropping the oldest.
    static constexpr size_t MaxQueuedEvents = 1024;
    // ... and at most this many bytes of events (eventBytes; each copies its clip's key, whose prefix a script
    // chooses), dropping the oldest, though it always keeps the newest event.
    static constexpr size_t MaxQueuedEventBytes = size_t{16} << 20;
    // What a parameter's table entry costs beside its name.
    static constexpr size_t ParameterEntryOverheadBytes = 64;

private:
    // Writes the name pathFromDataPath gives into `out`, reusing its storage.
    static void writeParameterName(const std::string& prefix, const std::string& dataPath, std::string& out);
    // Calls `visit(curve, name)` for each curve of `action` with a name under `prefix`: once with that name and
    // once with the name and the curve's array index; `name` and `indexedName` hold the texts.
    template <typename Visit>
    static void forEachCurveName(const std::string& prefix, const BlendActionData& action, std::string& name,
                                 std::string& indexedName, Visit&& visit);

    PlayingClip* findClip(const std::string& blendPath, const std::string& prefix, const std::string& clipName);
    const PlayingClip* findClip(const std::string& blendPath, const std::string& prefix,
                                const std::string& clipName) const;
    const BlendActionData* findAction(const std::string& clipName) const;
    void queueEvent(const PlayingClip& clip, const std::string& eventName, double time);
    // What one queued event holds: the record and its texts.
    static size_t eventBytes(const FiredEvent& event);
    // Evaluates one playing clip into the float parameters that exist (it makes none); false when it ended and
    // must be removed.
    bool advanceClip(PlayingClip& clip, const BlendActionData& action, double clock);

    // Scratch storage for parameter names during update and play; holds no state between calls.
    std::string nameScratch;
    std::string indexedNameScratch;
    // The eventBytes of everything in `events`, which only this class's operations change.
    size_t queuedEventBytes = 0;
};

} // namespace Orvel3D
