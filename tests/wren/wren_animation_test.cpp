// The animation bindings through real scripts: clip keys and parameters, play options, the shared events Map,
// pending events and AnimationEvent callbacks run from inside a foreign method.
#include "wren_test_support.h"

using namespace Orvel3D;
using WrenTest::WrenHostTest;

namespace
{

const char* s_imports = "import \"engine\" for Scene, Node, AnimationPlayOptions, AnimationBlendOptions, "
                        "AnimationEvent, AnimationState\n";

// A game whose init() runs `init`, update(dt) runs `update` and whose class body holds `members`.
std::string gameWith(const std::string& init, const std::string& update = "", const std::string& members = "")
{
    return std::string(s_imports) + "class Game {\n    construct new() {}\n    init() {\n" + init +
           "\n    }\n    update(dt) {\n" + update + "\n    }\n    draw() {}\n" + members + "}\n";
}

// An action of `frames` frames at 24 frames per second with markers at the given frames.
BlendActionData actionWithMarkers(const std::string& name, float frameEnd,
                                  const std::vector<std::pair<std::string, float>>& markers)
{
    BlendActionData action;
    action.name = name;
    action.frameStart = 1.0f;
    action.frameEnd = frameEnd;
    for (const auto& [markerName, frame] : markers)
        action.markers.push_back(BlendMarkerData{markerName, frame});
    return action;
}

} // namespace

TEST_F(WrenHostTest, AnimationState_EmptyKeyParametersAndPlayOptions)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var s = AnimationState.new()
        System.print("[%(s.name)] %(s.length) %(s.currentTimeSeconds) %(s.currentTimeNormalized)")
        s.setFloat("speed", 2.5)
        System.print(s.getFloat("speed"))
        System.print(s.getFloat("never"))
        s.setInt("n", 2.9)
        System.print(s.getInt("n"))
        s.setInt("n", -2.9)
        System.print(s.getInt("n"))
        s.setBool("flag", 1)
        System.print(s.getBool("flag"))
        s.setBool("flag", true)
        System.print(s.getBool("flag"))
        var o = AnimationPlayOptions.new()
        System.print(o.reverse)
        o.reverse = 3
        System.print(o.reverse)
        o.reverse = true
        System.print(o.reverse)
        System.print(AnimationBlendOptions.new() is AnimationBlendOptions)
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"[] 0 0 0", "2.5", "0", "2", "-2", "false", "true", "false",
                                                   "false", "true", "true"}));
}

TEST_F(WrenHostTest, AnimationEvent_InvokeRunsCallbacksInOrderAndSurvivesOneThatAborts)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var e = AnimationEvent.new()
        e.invoke("quiet", 3)
        System.print("%(e.name) %(e.time)")
        var first = Fn.new {|ev| System.print("first %(ev.name) %(ev.time)") }
        var never = Fn.new {|ev| System.print("never") }
        e.addCallback(first)
        e.addCallback(Fn.new {|ev| Fiber.abort("callback failed") })
        e.addCallback(never)
        e.addCallback(Fn.new {|ev| System.print("last %(ev == e)") })
        e.removeCallback(Fn.new {|ev| })
        e.removeCallback(never)
        e.invoke("step", 0.5)
        e.invoke(7, "x")
        System.print("after %(e.name) %(e.time)")
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"quiet 3", "first step 0.5", "last true", "first step 0.5",
                                                   "last true", "after step 0.5"}));
    // The abort is reported (twice, once per invoke) with its module and line; the script went on.
    ASSERT_FALSE(wren.errors().empty());
    EXPECT_NE(wren.errorsText().find("callback failed"), std::string::npos);
    EXPECT_NE(wren.errorsText().find("game:"), std::string::npos) << wren.errorsText();
}

TEST_F(WrenHostTest, AnimationEvent_CallbacksThatInvokeThemselvesStopAtABoundedDepth)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var e = AnimationEvent.new()
        var count = [0]
        e.addCallback(Fn.new {|ev|
            count[0] = count[0] + 1
            ev.invoke(ev.name, ev.time)
        })
        e.invoke("again", 1)
        System.print(count[0])
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"8"}));
    EXPECT_EQ(logCount("more than 8 deep"), 1u);
}

TEST_F(WrenHostTest, AnimationEvent_CallbacksOfCollectedEventsAreGivenUp)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith("", R"wren(
        for (i in 0...200) {
            var e = AnimationEvent.new()
            e.addCallback(Fn.new {|ev| i })
        }
        System.gc()
    )wren")));
    for (int frame = 0; frame < 20; ++frame)
    {
        ASSERT_TRUE(wren.update(1.0 / 60.0));
        // Whatever the collector has not reached yet stays below one frame's worth.
        EXPECT_LE(wren.handleLedger().keptCount(), 200u);
    }
    EXPECT_EQ(wren.errorsText(), "");
}

// A clip of 48 frames (24 fps) with markers at frames 13 and 37: the events fire when the clock passes them, and
// the script dispatches them through the shared events Map.
TEST_F(WrenHostTest, AnimationState_PendingEventsDispatchThroughTheSharedEventsMap)
{
    wren.animation.registerActions("", "", {{"", actionWithMarkers("", 48.0f, {{"hit", 13.0f}, {"land", 37.0f}})}});
    // The clock is process-wide and earlier tests advanced it; this fresh state starts from it.
    wren.animation.currentTime = AnimationClockSeconds();
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        _frame = 0
        _clip = AnimationState.new()
        var hit = AnimationEvent.new()
        hit.addCallback(Fn.new {|ev| System.print("hit at frame %(_frame) time %(ev.time)") })
        _clip.events["hit"] = hit
        var land = AnimationEvent.new()
        land.addCallback(Fn.new {|ev| System.print("land at frame %(_frame)") })
        // Another object of the same clip shares the Map.
        AnimationState.new().events["land"] = land
        System.print(_clip.events.count)
        _clip.play(null)
    )wren", R"wren(
        _frame = _frame + 1
        for (ev in _clip.pendingEvents) {
            if (_clip.events.containsKey(ev.name)) _clip.events[ev.name].invoke(ev.name, ev.time)
        }
        if (_clip.pendingEvents.count != 0) System.print("events came twice")
    )wren")));
    // Each update advances the clock by one frame of the 24 fps timeline.
    for (int frame = 0; frame < 60; ++frame)
        ASSERT_TRUE(wren.update(1.0 / 24.0));
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 3u) << wren.errorsText();
    EXPECT_EQ(lines[0], "2");
    EXPECT_NE(lines[1].find("hit at frame 12"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "land at frame 36");
}

TEST_F(WrenHostTest, AnimationEvent_RemoveCallbackFindsTheSameObjectOfAnyKind)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var e = AnimationEvent.new()
        var values = [null, "text", 1, 0/0, true, [], {}, Fn.new {}, Object, e]
        for (v in values) e.addCallback(v)
        // Only the function was taken; the other values would fail every invoke.
        e.addCallback(Fn.new {|ev| System.print("called") })
        e.invoke("one", 0)
        for (v in values) e.removeCallback(v)
        e.invoke("none", 0)
        System.print("done")
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"called", "called", "done"}));
    EXPECT_EQ(wren.errorsText(), "");
}

// A clip's curves write each component of a vector property under the property's name with its array index, so
// a script can read an animated position; the bare name keeps the last component, as before.
TEST_F(WrenHostTest, AnimationState_ScriptsReadEachComponentOfAnAnimatedLocation)
{
    BlendActionData move;
    move.name = "Move";
    move.frameStart = 1.0f;
    move.frameEnd = 49.0f;
    move.fcurves.push_back({"location", 0, {{1.0f, 0.0f}, {49.0f, 48.0f}}});
    move.fcurves.push_back({"location", 1, {{1.0f, 5.0f}}});
    move.fcurves.push_back({"location", 2, {{1.0f, -2.0f}}});
    wren.animation.registerActions("", "", {{"", move}});
    wren.animation.currentTime = AnimationClockSeconds();
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        _clip = AnimationState.new()
        _clip.play(null)
        _node = Scene.new().addNode("mover")
    )wren",
                                                     R"wren(
        _node.setPosition(_clip.getFloat("location[0]"), _clip.getFloat("location[1]"), _clip.getFloat("location[2]"))
        System.print([_node.getPosition(), _clip.getFloat("location")])
    )wren")));
    for (int frame = 0; frame < 13; ++frame)
        ASSERT_TRUE(wren.update(1.0 / 24.0)) << wren.errorsText();
    const std::vector<std::string> lines = printed();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines.back(), "[[13, 5, -2], -2]") << "frame 14";
}

// Animation parameters belong to the game that set them: a reload starts the next game without them.
TEST_F(WrenHostTest, AnimationState_ParametersAreGoneAfterAReload)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var s = AnimationState.new()
        s.setFloat("speed", 2.5)
        s.setInt("count", 3)
        s.setBool("on", true)
        System.print([s.getFloat("speed"), s.getInt("count"), s.getBool("on")])
    )wren")));
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var s = AnimationState.new()
        System.print([s.getFloat("speed"), s.getInt("count"), s.getBool("on")])
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"[2.5, 3, true]", "[0, 0, false]"}));
    EXPECT_TRUE(wren.animation.floats.empty());
    EXPECT_TRUE(wren.animation.ints.empty());
    EXPECT_TRUE(wren.animation.bools.empty());
}
