/*
 * Tests AnimationState, which plays clips of actions registered per blend file and prefix against
 * a clock that only update() moves. playClip starts a clip at the last clock value it was given.
 * update(clock) samples each curve at the clip's frame into prefixed float parameters and queues
 * onStart, marker and onEnd events. getAndClearPendingEvents drains the events of one clip key.
 * The expected frames are traced as the first frame plus seconds played times 24; a clip ends on
 * the update that reaches its length and is removed, while its parameters keep their last values.
 */
#include "scene/animation_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Orvel3D
{
namespace
{

// The frame rate the expected frames and times below are traced with; 24 frames make the walk
// action's one second.
constexpr double Fps = 24.0;

// Frames 1 to 25 (one second at 24 frames per second): "x" runs 0 to 24 linearly, the custom property "speed" is
// 5 throughout, and markers sit at frames 1 (start), 10 and 25 (end).
BlendActionData walkAction()
{
    BlendActionData action;
    action.name = "Walk";
    action.frameStart = 1.0f;
    action.frameEnd = 25.0f;
    // Two keys 24 frames apart and 24 apart in value, so x is the frame minus 1: frame 13 gives
    // 12.
    action.fcurves.push_back({"x", 0, {{1.0f, 0.0f}, {25.0f, 24.0f}}});
    // A single key holds its value at every frame; the custom-property path becomes the parameter
    // speed under the prefix.
    action.fcurves.push_back({"[\"speed\"]", 0, {{1.0f, 5.0f}}});
    // The tests expect neither atStart nor atEnd to fire, only onStart and onEnd at the clip's two
    // ends.
    action.markers.push_back({"atStart", 1.0f});
    action.markers.push_back({"step", 10.0f});
    action.markers.push_back({"atEnd", 25.0f});
    return action;
}

struct AnimationFixture : ::testing::Test
{
    AnimationFixture()
    {
        // Every test of the fixture works on the one clip key hero.blend, Hero., Walk.
        state.registerActions("hero.blend", "Hero.", {{"Walk", walkAction()}});
    }

    // The third option is the speed, which SpeedZeroStandsStillAndResumeDoesNotDivide sets to 0;
    // the first turns the clip around.
    void play(bool reverse = false) { state.playClip("hero.blend", "Hero.", "Walk", {reverse, 0.0, 1.0}); }

    // Drains the fixture clip's queue, so each check sees only the events since the previous
    // drain.
    std::vector<std::string> takeEventNames()
    {
        std::vector<std::string> names;
        for (const AnimationState::FiredEvent& event : state.getAndClearPendingEvents("hero.blend", "Hero.", "Walk"))
        {
            names.push_back(event.eventName);
        }
        return names;
    }

    AnimationState state;
};

TEST_F(AnimationFixture, ForwardClipSamplesCurvesAndFiresStartMarkerEndInOrder)
{
    // Moving the clock to 10 first makes the clip start there, so the next update at the same
    // clock evaluates frame 1 and fires only onStart.
    state.update(10.0);
    play();
    state.update(10.0);
    EXPECT_EQ(state.getFloat("Hero.x"), 0.0f);
    EXPECT_EQ(state.getFloat("Hero.speed"), 5.0f);
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"onStart"}));

    // Half a second after the start: frame 1 + 0.5 * 24 = 13, past the step marker at 10.
    state.update(10.5);
    EXPECT_FLOAT_EQ(*state.getFloat("Hero.x"), 12.0f) << "frame 13";
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.5, 1e-9);
    EXPECT_NEAR(*state.getClipCurrentTimeNormalized("hero.blend", "Hero.", "Walk"), 0.5, 1e-9);
    std::vector<AnimationState::FiredEvent> events = state.getAndClearPendingEvents("hero.blend", "Hero.", "Walk");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventName, "step");
    // The event carries the marker's frame over the frame rate, 10 / 24, not the 9 / 24 s of play
    // at which it fired.
    EXPECT_DOUBLE_EQ(events[0].time, 10.0 / Fps);

    // 0.99 s of play is frame 1 + 23.76 = 24.76.
    state.update(10.99);
    EXPECT_TRUE(takeEventNames().empty()) << "the marker at the last frame is never reached";
    state.update(11.0);
    events = state.getAndClearPendingEvents("hero.blend", "Hero.", "Walk");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventName, "onEnd");
    // onEnd carries the clip's length, 24 frames / 24 = 1 s.
    EXPECT_DOUBLE_EQ(events[0].time, 1.0);
    EXPECT_TRUE(state.clips.empty());
    EXPECT_FALSE(state.getClipCurrentTime("hero.blend", "Hero.", "Walk"));
    // x was last sampled at frame 24.76, so 23.76 stays after the update that removed the clip.
    EXPECT_NEAR(*state.getFloat("Hero.x"), 23.76f, 1e-3f) << "parameters keep the last evaluated frame";
}

TEST_F(AnimationFixture, MarkerFiresOnceOnTheUpdateThatReachesItsFrame)
{
    play();
    // These clocks put the clip at frames 1, 9, 10, 11 and 12; each name is tagged with its clock
    // counted in frames.
    const double clocks[] = {0.0, 8.0 / Fps, 9.0 / Fps, 10.0 / Fps, 11.0 / Fps};
    std::vector<std::string> all;
    for (double clock : clocks)
    {
        state.update(clock);
        for (const std::string& name : takeEventNames())
        {
            all.push_back(name + "@" + std::to_string(static_cast<int>(std::lround(clock * Fps))));
        }
    }
    // Frame = 1 + clip frames: frame 10 is reached at 9 frames of play.
    EXPECT_EQ(all, (std::vector<std::string>{"onStart@0", "step@9"}));
}

TEST_F(AnimationFixture, ReverseClipRunsDownFromTheEndAndEndsAfterItsLength)
{
    // A reversed clip counts its position down from the length, so with no time played the test
    // expects onEnd at once and no onStart.
    play(true);
    state.update(0.0);
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"onEnd"})) << "no time played: position equals length";

    state.update(1.0);
    // The first clip has ended, so this starts a new reversed clip at clock 1.
    play(true);
    state.update(1.0 + 1.0 / Fps);
    // One frame down from the end: frame 25 - 1 = 24, so x = 23.
    EXPECT_FLOAT_EQ(*state.getFloat("Hero.x"), 23.0f) << "frame 24";
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"onStart"}));
    state.update(1.0 + 14.0 / Fps);
    EXPECT_TRUE(takeEventNames().empty()) << "frame 11";
    // Fifteen frames down from 25 reach the step marker at 10; fourteen, frame 11, did not.
    state.update(1.0 + 15.0 / Fps);
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"step"})) << "frame 10";
    // Frame 25 - 23.5 = 1.5 is still above the atStart marker at 1, and the next update, past 24
    // frames, ends the clip.
    state.update(1.0 + 23.5 / Fps);
    EXPECT_TRUE(takeEventNames().empty()) << "the marker at the first frame is never reached";
    state.update(1.0 + 24.5 / Fps);
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"onEnd"}));
    EXPECT_TRUE(state.clips.empty());
}

TEST_F(AnimationFixture, PlayingAgainRestartsAndUnknownActionDoesNothing)
{
    // An action name never registered makes no clip.
    state.playClip("hero.blend", "Hero.", "Run", {false, 0.0, 1.0});
    EXPECT_TRUE(state.clips.empty());
    play();
    state.update(0.1);
    // Playing the same key again restarts it at clock 0.1 without a second clip, yet the first
    // start's onStart stays queued; the position is 0.2 - 0.1.
    play();
    state.update(0.2);
    ASSERT_EQ(state.clips.size(), 1u);
    EXPECT_EQ(takeEventNames(), (std::vector<std::string>{"onStart", "onStart"}));
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.1, 1e-9);
}

TEST_F(AnimationFixture, PauseKeepsPositionAndResumeContinuesFromIt)
{
    play();
    state.update(0.25);
    // Pausing at 0.25 s freezes the position: the clock moving to 1.5 and then 2.25, past the 1 s
    // length, neither advances nor ends the clip.
    state.pauseClip("hero.blend", "Hero.", "Walk");
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.25, 1e-9);
    state.update(1.5);
    state.pauseClip("hero.blend", "Hero.", "Walk");
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.25, 1e-9)
        << "pausing a paused clip keeps its position";
    state.update(2.25);
    EXPECT_FALSE(state.clips.empty()) << "a paused clip never ends";
    // Resuming at clock 2.25 continues from 0.25, so a quarter second later the position is 0.5.
    state.resumeClip("hero.blend", "Hero.", "Walk");
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.25, 1e-9);
    state.update(2.5);
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.5, 1e-9);
}

TEST_F(AnimationFixture, ReversedPauseAndResumeKeepTheReversedPosition)
{
    play(true);
    state.update(0.25);
    state.pauseClip("hero.blend", "Hero.", "Walk");
    // The reversed position is the length minus the time played: 1 - 0.25 = 0.75.
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.75, 1e-9);
    state.update(5.0);
    state.resumeClip("hero.blend", "Hero.", "Walk");
    state.update(5.25);
    // The 4.75 s spent paused are not counted: 0.25 s after resuming, the position has fallen from
    // 0.75 to 0.5.
    EXPECT_NEAR(*state.getClipCurrentTime("hero.blend", "Hero.", "Walk"), 0.5, 1e-9);
}

TEST_F(AnimationFixture, SpeedZeroStandsStillAndResumeDoesNotDivide)
{
    state.update(3.0);
    // At speed 0 the clip stays on frame 1, so x stays 0, and the finite startTime after pause and
    // resume shows the speed was not divided by.
    state.playClip("hero.blend", "Hero.", "Walk", {false, 0.0, 0.0});
    state.update(4.0);
    state.pauseClip("hero.blend", "Hero.", "Walk");
    state.resumeClip("hero.blend", "Hero.", "Walk");
    state.update(100.0);
    ASSERT_EQ(state.clips.size(), 1u);
    EXPECT_TRUE(std::isfinite(state.clips[0].startTime));
    EXPECT_EQ(state.getFloat("Hero.x"), 0.0f);
}

TEST(AnimationState, ZeroLengthActionKeepsClipForeverWithoutEvents)
{
    AnimationState state;
    BlendActionData still;
    // Start equals end, so the length is zero and the clip neither ends nor fires.
    still.frameStart = still.frameEnd = 7.0f;
    still.fcurves.push_back({"x", 0, {{7.0f, 3.0f}}});
    state.registerActions("a.blend", "", {{"Still", still}});
    // Empty braces leave the play options at their defaults.
    state.playClip("a.blend", "", "Still", {});
    state.update(100.0);
    EXPECT_EQ(state.clips.size(), 1u);
    EXPECT_TRUE(state.events.empty());
    // Lengths are looked up by action name alone, so another file and prefix still find Still,
    // with its length of 0.0.
    EXPECT_EQ(state.getClipLength("other.blend", "x", "Still"), 0.0);
    // A normalized time would divide by the zero length, so none is given, while the plain time is
    // 0.0.
    EXPECT_FALSE(state.getClipCurrentTimeNormalized("a.blend", "", "Still"));
    EXPECT_EQ(state.getClipCurrentTime("a.blend", "", "Still"), 0.0);
    // An unknown action has no length at all, unlike the zero of Still.
    EXPECT_FALSE(state.getClipLength("a.blend", "", "Missing"));
}

TEST(AnimationState, CurveEvaluationClampsAndInterpolates)
{
    const std::vector<BlendKeyframe> keys{{0.0f, 0.0f}, {10.0f, 10.0f}};
    struct Case
    {
        float frame;
        float value;
    };
    // Inside the keys the value is linear, 5 at frame 5; outside them it clamps to the nearer key,
    // 0 at -3 and 10 at 12.
    const Case cases[] = {{5.0f, 5.0f}, {-3.0f, 0.0f}, {12.0f, 10.0f}, {10.0f, 10.0f}, {0.0f, 0.0f}, {2.5f, 2.5f}};
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(AnimationState::evaluateCurve(keys, c.frame), c.value) << "frame " << c.frame;
    }
    // No keys give 0, and a single key gives its value at every frame.
    EXPECT_EQ(AnimationState::evaluateCurve({}, 3.0f), 0.0f);
    EXPECT_EQ(AnimationState::evaluateCurve({{4.0f, 9.0f}}, 100.0f), 9.0f);
    // Two keys on one frame: the gap is too small to divide by, so the earlier key's value holds.
    EXPECT_EQ(AnimationState::evaluateCurve({{0.0f, 1.0f}, {5.0f, 2.0f}, {5.0f, 8.0f}, {9.0f, 9.0f}}, 5.0f), 2.0f);
}

// Keys out of order or not numbers, as a corrupt file could bring, give some key's value and never read past
// the list.
TEST(AnimationState, CorruptCurvesStayInsideTheirKeys)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frames out of order, every frame NaN, and a NaN frame between two good keys.
    const std::vector<std::vector<BlendKeyframe>> curves = {
        {{0.0f, 1.0f}, {20.0f, 2.0f}, {5.0f, 3.0f}, {10.0f, 4.0f}},
        {{nan, 1.0f}, {nan, 2.0f}},
        {{0.0f, 1.0f}, {nan, 2.0f}, {10.0f, 3.0f}},
    };
    for (const auto& keys : curves)
    {
        for (float frame : {-1.0f, 7.0f, 15.0f, nan})
        {
            const float value = AnimationState::evaluateCurve(keys, frame);
            // For each frame, NaN included, the result must lie within the keys' values, 1 to 4,
            // or be NaN.
            EXPECT_TRUE(std::isnan(value) || (value >= 1.0f && value <= 4.0f));
        }
    }

    // A frame range that is not a number counts as zero length: the clip neither fires nor ends.
    AnimationState state;
    BlendActionData corrupt;
    // A NaN start makes the frame range NaN, which the test expects to count as zero length.
    corrupt.frameStart = nan;
    corrupt.frameEnd = 10.0f;
    corrupt.fcurves.push_back({"x", 0, curves[1]});
    // A marker at a NaN frame must not fire either.
    corrupt.markers.push_back({"m", nan});
    state.registerActions("c.blend", "", {{"Corrupt", corrupt}});
    state.playClip("c.blend", "", "Corrupt", {false, 0.0, 1.0});
    state.update(0.1);
    state.update(0.2);
    EXPECT_EQ(state.getClipLength("c.blend", "", "Corrupt"), 0.0);
    EXPECT_TRUE(state.events.empty());
    EXPECT_EQ(state.clips.size(), 1u);

    // Speeds that are not numbers or beyond the float range of frames never fault; a huge one ends the clip.
    corrupt.frameStart = 0.0f;
    state.registerActions("c.blend", "", {{"Corrupt", corrupt}});
    // Registering again under the same name replaces the action with a 10-frame one, and the
    // restart with a NaN speed is only required not to fault.
    state.playClip("c.blend", "", "Corrupt", {false, 0.0, std::numeric_limits<double>::quiet_NaN()});
    state.update(0.3);
    state.update(0.35);
    // This clip starts at clock 0.35, so 0.05 s at speed 1e300 runs far past the float range of
    // frames, and the clip must end by clock 0.5.
    state.playClip("c.blend", "", "Corrupt", {false, 0.0, 1e300});
    state.update(0.4);
    state.update(0.5);
    EXPECT_TRUE(state.clips.empty());
}

TEST(AnimationState, DataPathsBecomePrefixedParameterNames)
{
    struct Case
    {
        const char* prefix;
        const char* dataPath;
        const char* name;
    };
    // Only a whole bracketed, quoted path is unwrapped to its name; other paths, the unmatched one
    // included, follow the prefix as they are, and an empty name stays empty.
    const Case cases[] = {
        {"Hero.", "[\"speed\"]", "Hero.speed"},
        {"", "[\"speed\"]", "speed"},
        {"Hero.", "location", "Hero.location"},
        {"Hero.", "pose.bones[\"Arm\"].rotation", "Hero.pose.bones[\"Arm\"].rotation"},
        {"", "[\"\"]", ""},
        {"P.", "[\"]", "P.[\"]"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(AnimationState::pathFromDataPath(c.prefix, c.dataPath), c.name) << c.dataPath;
    }
}

TEST(AnimationState, LastCurveOfAVectorPropertyWinsAndEmptyNamesWriteNothing)
{
    AnimationState state;
    BlendActionData action;
    action.frameStart = 0.0f;
    action.frameEnd = 10.0f;
    // All three curves write location, so the last one's value, 3, is what stays.
    action.fcurves.push_back({"location", 0, {{0.0f, 1.0f}}});
    action.fcurves.push_back({"location", 1, {{0.0f, 2.0f}}});
    action.fcurves.push_back({"location", 2, {{0.0f, 3.0f}}});
    // This path makes an empty name, which must never be written.
    action.fcurves.push_back({"[\"\"]", 0, {{0.0f, 9.0f}}});
    state.registerActions("a.blend", "", {{"Move", action}});
    state.playClip("a.blend", "", "Move", {});
    state.update(0.0);
    EXPECT_EQ(state.getFloat("location"), 3.0f);
    EXPECT_EQ(state.floats.count(""), 0u);
}

// Each curve also writes the name with its array index, so every component of a vector property can be read.
TEST(AnimationState, EachCurveAlsoWritesItsArrayIndexedName)
{
    AnimationState state;
    BlendActionData action;
    action.frameStart = 0.0f;
    action.frameEnd = 10.0f;
    action.fcurves.push_back({"location", 0, {{0.0f, 1.0f}, {10.0f, 11.0f}}});
    action.fcurves.push_back({"location", 1, {{0.0f, 2.0f}}});
    action.fcurves.push_back({"location", 2, {{0.0f, 3.0f}}});
    action.fcurves.push_back({"[\"speed\"]", 0, {{0.0f, 7.0f}}});
    state.registerActions("a.blend", "Hero.", {{"Move", action}});
    state.playClip("a.blend", "Hero.", "Move", {});
    state.update(0.0);
    // 0.25 s at 24 frames per second is frame 6; location[0] runs from 1 to 11 over frames 0 to
    // 10, giving 7.
    state.update(0.25); // frame 6
    EXPECT_EQ(state.getFloat("Hero.location"), 3.0f) << "the last curve of the property, as before";
    EXPECT_EQ(state.getFloat("Hero.location[0]"), 7.0f);
    EXPECT_EQ(state.getFloat("Hero.location[1]"), 2.0f);
    EXPECT_EQ(state.getFloat("Hero.location[2]"), 3.0f);
    EXPECT_EQ(state.getFloat("Hero.speed"), 7.0f);
    // The indexed name is written for a custom property too, with its index 0.
    EXPECT_EQ(state.getFloat("Hero.speed[0]"), 7.0f);
    EXPECT_FALSE(state.getFloat("location[0]")) << "the prefix comes first";
}

// What a clip will hold is known when it starts: the names its curves write, each once, exist from playClip on.
TEST(AnimationState, PlayingMakesTheClipsParametersAndTheirSizeIsKnownBefore)
{
    AnimationState state;
    BlendActionData action;
    action.frameStart = 0.0f;
    action.frameEnd = 10.0f;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        action.fcurves.push_back({"location", axis, {{0.0f, 4.0f}}});
    }
    action.fcurves.push_back({"[\"speed\"]", 0, {{0.0f, 7.0f}}});
    state.registerActions("a.blend", "Hero.", {{"Move", action}});
    // An existing name is not new, so Hero.speed adds no bytes.
    state.setFloat("Hero.speed", 2.0f);
    const std::vector<std::string> made = {"Hero.location", "Hero.location[0]", "Hero.location[1]",
                                           "Hero.location[2]", "Hero.speed[0]"};
    // The bytes a clip would add are ParameterEntryBytes summed over the names it would make.
    size_t bytes = 0;
    for (const std::string& name : made)
    {
        bytes += AnimationState::ParameterEntryBytes(name);
    }
    EXPECT_EQ(state.newParameterBytesOfClip("Hero.", "Move"), bytes) << "Hero.speed exists already";
    EXPECT_EQ(state.newParameterBytesOfClip("Hero.", "Missing"), 0u);

    state.playClip("a.blend", "Hero.", "Move", {});
    // Once the clip has been played its names exist, so none would be new.
    EXPECT_EQ(state.newParameterBytesOfClip("Hero.", "Move"), 0u);
    // The five names the clip made, plus the Hero.speed set before.
    EXPECT_EQ(state.floats.size(), made.size() + 1);
    for (const std::string& name : made)
    {
        EXPECT_EQ(state.getFloat(name), 0.0f) << name;
    }
    EXPECT_EQ(state.getFloat("Hero.speed"), 2.0f) << "an existing value stays until the clip is evaluated";
    state.clearParameters();
    EXPECT_TRUE(state.floats.empty());
}

// A clip writes only the parameters that playClip made (and charged): a clip still running after its parameters
// were cleared (a reload) or after its action was replaced by another of the same name creates no name until it
// is played again, and the indexed names are made by playClip as well.
TEST(AnimationState, ARunningClipWritesOnlyTheNamesItsStartMade)
{
    const auto moveAction = [](const std::string& path) {
        BlendActionData action;
        action.frameStart = 0.0f;
        action.frameEnd = 100.0f;
        action.fcurves.push_back({path, 1, {{0.0f, 4.0f}}});
        return action;
    };
    struct Case
    {
        const char* what;
        bool clearParameters;
        const char* replacingPath; // "" keeps the action
        std::vector<std::string> namesAfterUpdate;
    };
    // After a reload no name exists and the clip makes none; after a replacement the names from
    // the first start remain, but Hero.other is not made.
    const std::vector<Case> cases = {
        {"parameters cleared by a reload", true, "", {}},
        {"action replaced under its name", false, "[\"other\"]", {"Hero.location", "Hero.location[1]"}},
    };
    for (const Case& c : cases)
    {
        AnimationState state;
        state.registerActions("a.blend", "Hero.", {{"Move", moveAction("location")}});
        state.playClip("a.blend", "Hero.", "Move", {});
        if (c.clearParameters)
            state.clearParameters();
        if (c.replacingPath[0] != '\0')
            state.registerActions("a.blend", "Hero.", {{"Move", moveAction(c.replacingPath)}});
        state.update(0.5);
        ASSERT_EQ(state.clips.size(), 1u) << c.what;
        std::vector<std::string> names;
        for (const auto& [name, value] : state.floats)
            names.push_back(name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.namesAfterUpdate) << c.what;

        // Played again, the clip's present curves are made and written.
        state.playClip("a.blend", "Hero.", "Move", {});
        state.update(0.6);
        const std::string written = c.replacingPath[0] != '\0' ? "Hero.other" : "Hero.location";
        EXPECT_EQ(state.getFloat(written), 4.0f) << c.what;
        EXPECT_EQ(state.getFloat(written + "[1]"), 4.0f) << c.what;
    }
}

// Registers the action "A" (frames 0 to 100, no curves), then starts its clip under `prefix` and evaluates it at
// once, `times` times: each start queues one "onStart".
void startAgainAndAgain(AnimationState& state, const std::string& prefix, int times)
{
    BlendActionData action;
    action.frameStart = 0.0f;
    action.frameEnd = 100.0f;
    state.registerActions("a.blend", "", {{"A", action}});
    for (int i = 0; i < times; ++i)
    {
        // Each restart of the same key leaves one clip, and the update at clock 0 queues its
        // onStart.
        state.playClip("a.blend", prefix, "A", {});
        state.update(0.0);
    }
}

TEST(AnimationState, EventQueueKeepsTheNewest1024)
{
    AnimationState state;
    startAgainAndAgain(state, "", 1030);
    // 1030 starts queue 1030 onStarts, and 6 of them are dropped.
    EXPECT_EQ(state.events.size(), 1024u);
    EXPECT_EQ(state.getAndClearPendingEvents("a.blend", "", "A").size(), 1024u);
    EXPECT_TRUE(state.events.empty());
}

// Events copy their clip's key, whose prefix a script chooses: past MaxQueuedEventBytes of them the oldest go,
// however few events that is, and the newest always stays.
TEST(AnimationState, EventQueueKeepsItsTextBounded)
{
    AnimationState state;
    // Each event copies its prefix, so with an eighth of the budget in every prefix, fewer than
    // eight events fit.
    const std::string prefix(AnimationState::MaxQueuedEventBytes / 8, 'p');
    startAgainAndAgain(state, prefix, 40);
    EXPECT_LT(state.events.size(), 8u);
    EXPECT_GE(state.events.size(), 1u);
    // A single event over the whole budget still stays and evicts every other event.
    const std::string huge(AnimationState::MaxQueuedEventBytes + 1, 'h');
    startAgainAndAgain(state, huge, 1);
    ASSERT_EQ(state.events.size(), 1u);
    EXPECT_EQ(state.events[0].prefix, huge);
    EXPECT_EQ(state.getAndClearPendingEvents("a.blend", huge, "A").size(), 1u);
    // After the drain, a new event fits on its own.
    startAgainAndAgain(state, prefix, 1);
    EXPECT_EQ(state.events.size(), 1u);
}

TEST(AnimationState, EventsAreCollectedPerClipKeyKeepingOthersInOrder)
{
    AnimationState state;
    BlendActionData action;
    action.frameStart = 0.0f;
    action.frameEnd = 10.0f;
    state.registerActions("a.blend", "", {{"A", action}});
    state.playClip("a.blend", "One.", "A", {});
    state.playClip("a.blend", "Two.", "A", {});
    // Three distinct keys; b.blend still finds A, because actions are found by name.
    state.playClip("b.blend", "One.", "A", {});
    state.update(0.0);
    ASSERT_EQ(state.events.size(), 3u);
    // Draining one key takes only its event and leaves the other two in the order they were
    // queued.
    EXPECT_EQ(state.getAndClearPendingEvents("a.blend", "Two.", "A").size(), 1u);
    ASSERT_EQ(state.events.size(), 2u);
    EXPECT_EQ(state.events[0].prefix, "One.");
    EXPECT_EQ(state.events[0].blendPath, "a.blend");
    EXPECT_EQ(state.events[1].blendPath, "b.blend");
}

TEST(AnimationState, ParameterTablesAreIndependent)
{
    AnimationState state;
    EXPECT_FALSE(state.getFloat("k"));
    // The same name in the float, int and bool tables: each setter touches only its own table.
    state.setFloat("k", 1.5f);
    state.setInt("k", -4);
    state.setBool("k", true);
    state.setFloat("k", 2.5f);
    EXPECT_EQ(state.getFloat("k"), 2.5f);
    EXPECT_EQ(state.getInt("k"), -4);
    EXPECT_EQ(state.getBool("k"), true);
    EXPECT_FALSE(state.getInt("other"));
}

TEST(AnimationState, RegisteringReplacesActionsOfTheSameNameFromAnyFile)
{
    AnimationState state;
    BlendActionData shortAction;
    shortAction.frameEnd = 24.0f;
    BlendActionData longAction;
    longAction.frameEnd = 48.0f;
    state.registerActions("a.blend", "A.", {{"Clip", shortAction}});
    state.registerActions("b.blend", "B.", {{"Clip", longAction}});
    // Both actions are named Clip, so the later one from b.blend answers for a.blend: 48 frames /
    // 24 = 2.0 s.
    EXPECT_EQ(state.getClipLength("a.blend", "A.", "Clip"), 2.0);
}

} // namespace
} // namespace Orvel3D
