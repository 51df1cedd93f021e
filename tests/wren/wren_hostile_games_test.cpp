// Games written to freeze or exhaust the runtime: each ends with a script error, a refusal or a warning, in
// bounded time and memory, and the game's next frame still runs.
#include "wren_test_support.h"

#include "blend_game_scene.h"
#include "graphics_state/graphics_state.h"
#include "openal/openal_audio.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace
{

using WrenTest::WrenHostTest;
using Clock = std::chrono::steady_clock;

class HostileGame : public WrenHostTest
{
protected:
    // Loads a game whose update(dt) runs `update` and whose draw() prints "drawn"; `classes` follow the Game class.
    void load(const std::string& update, const std::string& classes = "")
    {
        writeProject({{"main.wren", "import \"engine\" for Logger, AnimationEvent, AnimationState, Scene, Mesh, Audio, "
                                    "Graphics, Raycast, Resource\n"
                                    "class Game {\n  construct new() { _frame = 0 }\n  init() {}\n"
                                    "  update(dt) {\n    _frame = _frame + 1\n" +
                                        update + "\n  }\n  draw() { System.print(\"drawn\") }\n}\n" + classes}});
        mountProject(false);
        ASSERT_TRUE(loadMain()) << wren.errorsText();
    }

    // Seconds that `frames` calls of update and draw took; `failed` counts the updates that failed.
    double runFrames(int frames, int* failed = nullptr)
    {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i)
        {
            if (!wren.update(0.016) && failed)
                ++*failed;
            wren.draw();
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Whether the last frame drew: draw() printed after the update.
    bool drewLastFrame() const { return !printed().empty() && printed().back() == "drawn"; }
};

// A loop that never ends in update is stopped by the frame's time budget, every frame, and the frames go on.
TEST_F(HostileGame, AnEndlessUpdateIsStoppedByItsTimeBudgetEveryFrame)
{
    wren.frameTimeBudgetSeconds = 0.25;
    load("    while (true) {}");
    int failed = 0;
    const double seconds = runFrames(2, &failed);
    EXPECT_EQ(failed, 2);
    EXPECT_LT(seconds, 4.0);
    // Both frames fail; the second failure is the same error, which the log counts instead of writing again.
    EXPECT_EQ(logCount("[Wren][runtime] Game.update(_) ran past its time budget of 0.25 seconds."), 1u);
    // The stop names the loop's line (main.wren's line 7), not the line before it.
    EXPECT_EQ(logCount("[Wren][trace] game:7 update(_)"), 1u) << wren.errorsText();
    EXPECT_TRUE(drewLastFrame());
}

// A load has one budget, not one per step: a main module, Game.new() and init() that each stay inside it but
// together run past it fail the load in init(), with the error naming the load's budget.
TEST_F(HostileGame, TheStepsOfALoadShareOneTimeBudget)
{
    wren.loadTimeBudgetSeconds = 1.0;
    writeProject(
        {{"main.wren", "var Busy = Fn.new {\n  var end = System.clock + 0.4\n  while (System.clock < end) {}\n}\n"
                       "Busy.call()\n"
                       "class Game {\n  construct new() { Busy.call() }\n  init() { Busy.call() }\n"
                       "  update(dt) {}\n  draw() {}\n}\n"}});
    mountProject(false);
    EXPECT_FALSE(loadMain());
    EXPECT_EQ(logCount("[Wren][runtime] Game.init() ran past the load's time budget of 1 seconds."), 1u)
        << wren.errorsText();
    EXPECT_EQ(logCount("Game.init() failed"), 1u);
}

// A request to quit (the window closed, SIGTERM) ends an endless load or frame at the next check of the budget,
// not when the budget runs out (ten minutes here: the test's timeout would end a run that waited for it).
TEST_F(HostileGame, AQuitRequestStopsAnEndlessFrameAndAnEndlessLoad)
{
    constexpr const char* QuitError = "[Wren][runtime] The script was stopped: the runtime quits.";
    wren.loadTimeBudgetSeconds = 600;
    wren.frameTimeBudgetSeconds = 600;
    bool quitting = false;
    wren.quitRequested = [&quitting] { return quitting; };
    load("    while (true) {}");
    quitting = true;
    EXPECT_FALSE(wren.update(0.016));
    EXPECT_EQ(logCount(QuitError), 1u);

    writeProject({{"main.wren", "while (true) {}\nclass Game {\n  construct new() {}\n  init() {}\n}\n"}});
    mountProject(false);
    EXPECT_FALSE(loadMain());
    EXPECT_EQ(logCount(QuitError), 2u);
}

// Ten callbacks that each invoke the event again: the nesting cap alone would allow 10^8 calls. One invoke runs a
// bounded number of callbacks and gives one warning.
TEST_F(HostileGame, InvokeFanOutIsBoundedWithOneWarningPerInvoke)
{
    load("    var e = AnimationEvent.new()\n"
         "    var calls = [0]\n"
         "    for (i in 1..10) e.addCallback(Fn.new {|event|\n"
         "      calls[0] = calls[0] + 1\n"
         "      event.invoke(\"again\", 0)\n"
         "    })\n"
         "    e.invoke(\"start\", 0)\n"
         "    System.print(calls[0])");
    int failed = 0;
    const double seconds = runFrames(1, &failed);
    EXPECT_EQ(failed, 0) << wren.errorsText();
    EXPECT_LT(seconds, 10.0);
    ASSERT_GE(printed().size(), 2u);
    EXPECT_EQ(printed()[0], "10000");
    EXPECT_EQ(logCount("AnimationEvent.invoke: "), 1u);
    EXPECT_EQ(logCount("callbacks were skipped"), 1u);
    EXPECT_TRUE(drewLastFrame());
}

// Logger.dump of a Map nested 100,000 deep writes a bounded text at once.
TEST_F(HostileGame, DumpOfADeepStructureIsBoundedInDepth)
{
    load("    var m = {}\n"
         "    var top = m\n"
         "    for (i in 1..100000) {\n"
         "      var inner = {}\n"
         "      m[\"k\"] = inner\n"
         "      m = inner\n"
         "    }\n"
         "    Logger.dump(top)\n"
         "    Logger.dump([1, [2, [3]], {\"a\": [4]}])");
    int failed = 0;
    const double seconds = runFrames(1, &failed);
    EXPECT_EQ(failed, 0) << wren.errorsText();
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(logCount("] {k: {k: {k: {k: {k: {k: {k: {k: {k: {k: {k: {k: {k: {k: {k: {k: ...}}}}}}}}}}}}}}}}\n"), 1u);
    EXPECT_EQ(logCount("] [1, [2, [3]], {a: [4]}]\n"), 1u);
}

// Nodes are C++ memory the script heap does not hold: they count toward the game's memory budget, and adding
// past it is the runtime error "Out of memory." in the call that adds; the game goes on.
TEST_F(HostileGame, NodesCountTowardTheGamesMemoryBudget)
{
    wren.heapLimitBytes = 64u << 20;
    load("    if (_frame == 1) __scene = Scene.new()\n"
         "    if (_frame < 100) for (i in 1..200000) __scene.addNode(\"n\")\n"
         "    if (_frame == 100) {\n"
         "      __scene = null\n"
         "      System.print(\"released\")\n"
         "    }",
         "");
    int failed = 0;
    runFrames(3, &failed);
    EXPECT_GE(failed, 1);
    EXPECT_GE(logCount("[Wren][runtime] Out of memory."), 1u);
    EXPECT_TRUE(drewLastFrame());
}

// Meshes grown to the per-mesh vertex cap and dropped at once are small objects to the VM but tens of megabytes
// each to the process: the collector learns their size and frees them in time. Kept, they run into the budget.
TEST_F(HostileGame, DroppedLargeMeshesAreCollectedAndKeptOnesRunOutOfMemory)
{
    wren.heapLimitBytes = 256u << 20;
    load("    var keep = _frame > 10\n"
         "    for (i in 1..20) {\n"
         "      var m = Mesh.new([], \"points\")\n"
         "      m.setVertex(1048575, [0, 0, 0, 1, 1, 1, 1])\n"
         "      if (keep) __kept = (__kept == null ? [] : __kept) + [m]\n"
         "    }\n"
         "    System.print(\"frame %(_frame)\")");
    int failed = 0;
    runFrames(10, &failed);
    EXPECT_EQ(failed, 0) << wren.errorsText();
    runFrames(3, &failed);
    EXPECT_GE(failed, 1);
    EXPECT_GE(logCount("[Wren][runtime] Out of memory."), 1u);
    EXPECT_TRUE(drewLastFrame());
}

// Text and nodes that a script makes the engine hold count toward the game's memory budget like the nodes
// themselves: each case holds about 40 MiB more outside the VM every frame, and past the budget the call that
// asks gets "Out of memory." while the game goes on.
TEST_F(HostileGame, TextAndNodesTheEngineHoldsForAScriptCountTowardTheBudget)
{
    struct Case
    {
        const char* what;
        const char* firstFrame; // runs on frame 1, before `everyFrame`
        const char* everyFrame;
    };
    const Case cases[] = {
        {"node names", "", "    for (i in 1..640) __s.addNode(\"n\").setName(__big)"},
        {"camera tags", "", "    for (i in 1..640) __s.addCamera().setTag(__big)"},
        {"light tags", "", "    for (i in 1..640) __s.addLight().setTag(__big)"},
        {"animation parameter keys", "",
         "    var state = AnimationState.new()\n"
         "    for (i in 1..640) state.setFloat(__big + \".%(_frame).%(i)\", 1)"},
        {"ray-cast hits", "    __s.addNode(__big).setMesh(Mesh.new(__triangle, \"triangles\"))",
         "    for (i in 1..640) __kept.add(Raycast.fromPoint(__s, 0, 0, 5, 0, 0, -1))"},
        {"all hits of a ray",
         "    var mesh = Mesh.new(__triangle, \"triangles\")\n"
         "    mesh.setVertexMap((0...1920).map {|i| i % 3 }.toList)\n"
         "    __s.addNode(__big).setMesh(mesh)",
         "    __kept.add(Raycast.fromPointAll(__s, 0, 0, 5, 0, 0, -1))"},
        {"instantiated nodes", "    __level = Resource.loadBlend(\"crate.blend\")",
         "    for (i in 1..214) __level.instantiate(\"Crate\", __s, __big)"},
        {"animation states of a node",
         "    __root = Resource.loadBlend(\"crate.blend\").instantiate(\"Crate\", __s, __big)",
         "    for (i in 1..640) __kept.add(__root.animations)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        wren.heapLimitBytes = 64u << 20;
        project.write("project/crate.blend", BlendContentTest::gameSceneFile());
        load(std::string("    if (_frame == 1) {\n"
                         "      __big = \"x\" * 65536\n"
                         "      __s = Scene.new()\n"
                         "      __kept = []\n"
                         "      __triangle = [[-1, -1, 0, 1, 1, 1], [1, -1, 0, 1, 1, 1], [0, 1, 0, 1, 1, 1]]\n") +
             c.firstFrame + "\n    }\n" + c.everyFrame);
        int failed = 0;
        runFrames(8, &failed);
        EXPECT_GE(failed, 1);
        EXPECT_GE(logCount("[Wren][runtime] Out of memory."), 1u);
        EXPECT_TRUE(drewLastFrame());
        wren.shutdown();
        logLines.clear();
    }
}

// A node's memory goes with it to another scene: nodes filled into a subtree of a short-lived scene and moved to
// a long-lived one (attached after a detach, or added as a child) stay counted after the first scene is
// collected, so repeating it runs into the budget with "Out of memory." (about 4 MiB of node names move every
// frame). Moving one subtree back and forth is counted once and never runs out.
TEST_F(HostileGame, NodesMovedToAnotherSceneStayCountedAfterTheirFirstSceneIsGone)
{
    struct Case
    {
        const char* what;
        const char* everyFrame;
        bool runsOut;
    };
    const Case cases[] = {
        {"attached after a detach",
         "    var scene = Scene.new()\n"
         "    var top = scene.addNode(\"top\")\n"
         "    for (i in 1..64) top.addChild(scene.addNode(__big))\n"
         "    top.detach()\n"
         "    __kept.attachNode(top)",
         true},
        {"added as a child",
         "    var scene = Scene.new()\n"
         "    var top = scene.addNode(\"top\")\n"
         "    for (i in 1..64) top.addChild(scene.addNode(__big))\n"
         "    __keptNode.addChild(top)",
         true},
        {"one subtree moved back and forth",
         "    for (i in 1..50) {\n"
         "      __moved.detach()\n"
         "      __kept.attachNode(__moved)\n"
         "      __otherNode.addChild(__moved)\n"
         "      __moved.detach()\n"
         "      __other.attachNode(__moved)\n"
         "    }",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        wren.heapLimitBytes = 64u << 20;
        load(std::string("    if (_frame == 1) {\n"
                         "      __big = \"x\" * 65536\n"
                         "      __kept = Scene.new()\n"
                         "      __keptNode = __kept.addNode(\"kept\")\n"
                         "      __other = Scene.new()\n"
                         "      __otherNode = __other.addNode(\"other\")\n"
                         "      __moved = __other.addNode(\"moved\")\n"
                         "      for (i in 1..64) __moved.addChild(__other.addNode(__big))\n"
                         "    }\n") +
             c.everyFrame + "\n    System.gc()");
        int failed = 0;
        runFrames(40, &failed);
        EXPECT_EQ(failed >= 1, c.runsOut) << wren.errorsText();
        EXPECT_EQ(logCount("[Wren][runtime] Out of memory.") >= 1, c.runsOut);
        EXPECT_TRUE(drewLastFrame());
        wren.shutdown();
        logLines.clear();
    }
}

// The parameters a clip writes are made when it is played, and count toward the game's memory from then on: a
// clip whose parameter names would pass the budget is refused with "Out of memory." and does not play.
TEST_F(HostileGame, AClipWhoseParametersPassTheBudgetIsRefusedWhenPlayed)
{
    Orvel3D::BlendActionData wide;
    wide.frameStart = 1.0f;
    wide.frameEnd = 100.0f;
    for (int i = 0; i < 600; ++i)
        wide.fcurves.push_back({std::string(65536, 'p') + std::to_string(i), 0, {{1.0f, 1.0f}}});
    wren.animation.registerActions("", "", {{"", wide}});
    wren.heapLimitBytes = 64u << 20;
    load("    if (_frame == 1) {\n"
         "      System.print(Fiber.new { AnimationState.new().play(null) }.try())\n"
         "    }");
    int failed = 0;
    runFrames(3, &failed);
    EXPECT_EQ(failed, 0) << wren.errorsText();
    ASSERT_FALSE(printed().empty());
    EXPECT_EQ(printed()[0], "Out of memory.");
    EXPECT_TRUE(wren.animation.clips.empty()) << "the clip did not start";
    EXPECT_TRUE(wren.animation.floats.empty());
    EXPECT_TRUE(drewLastFrame());
}

// A 16-bit mono PCM WAV of `samples` silent samples.
std::string silentWav(uint32_t samples)
{
    std::string wav;
    auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&wav](uint16_t v) {
        wav.push_back(static_cast<char>(v & 0xFF));
        wav.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t bytes = samples * 2;
    wav += "RIFF";
    u32(36 + bytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);         // PCM
    u16(1);         // mono
    u32(44100);     // frames a second
    u32(44100 * 2); // bytes a second
    u16(2);         // bytes a frame
    u16(16);        // bits a sample
    wav += "data";
    u32(bytes);
    wav.append(bytes, '\0');
    return wav;
}

// Sources of a large sound: each decoded sound is held outside the VM, once for the sound and every clone of it,
// as long as any of them lives. Dropped ones are collected in time; kept ones, or kept clones of dropped ones,
// run into the game's memory budget with "Out of memory.".
TEST_F(HostileGame, SourcesOfALargeSoundCountTowardTheGamesMemoryBudget)
{
    Orvel3D::OpenALAudio audio;
    if (!audio.initialize())
        GTEST_SKIP() << "OpenAL Soft's null backend opened no device";
    struct Case
    {
        const char* update;
        int quietFrames; // frames that keep nothing and must not fail
    };
    for (const Case& c : {Case{"    for (i in 1..20) {\n"
                               "      var s = Audio.newSource(\"big.wav\")\n"
                               "      if (_frame > 5) __kept = (__kept == null ? [] : __kept) + [s]\n"
                               "    }",
                               5},
                          Case{"    if (__kept == null) __kept = []\n"
                               "    for (i in 1..4) {\n"
                               "      var s = Audio.newSource(\"big.wav\")\n"
                               "      __kept.add(s.clone())\n"
                               "      __kept.add(s.clone())\n"
                               "    }\n"
                               "    System.gc()",
                               0}})
    {
        SCOPED_TRACE(c.update);
        wren.shutdown();
        logLines.clear();
        wren.audio = &audio;
        wren.heapLimitBytes = 64u << 20;
        writeProject({{"big.wav", silentWav(3u << 20)}}); // 6 MiB of samples
        load(c.update);
        int failed = 0;
        runFrames(c.quietFrames, &failed);
        EXPECT_EQ(failed, 0) << wren.errorsText();
        runFrames(6, &failed);
        EXPECT_GE(failed, 1);
        EXPECT_GE(logCount("[Wren][runtime] Out of memory."), 1u);
        EXPECT_TRUE(drewLastFrame());
    }
    wren.shutdown();
    wren.audio = nullptr;
}

// Draws queued in a loop: the list is counted in the game's memory budget and has a length no game reaches, so a
// frame's list (and the renderer's work for it) stays bounded; past either the draw is "Out of memory." and the
// next frame runs.
TEST_F(HostileGame, DrawsQueuedPastTheBoundAreOutOfMemoryAndTheFrameStaysBounded)
{
    struct Case
    {
        const char* draw;  // how the loop queues its mesh
        size_t budget;     // the game's memory budget
        size_t draws;      // how many it tries to queue in one update
        size_t mostQueued; // the longest list the frame may hold
    };
    const size_t cap = Orvel3D::MaxDrawCommands;
    for (const Case& c :
         {Case{"Graphics.drawMesh(m)", 8u << 20, 60000, 40000}, Case{"m.draw()", 8u << 20, 60000, 40000},
          Case{"Graphics.drawMesh(m, null, model)", 256u << 20, cap + 10, cap},
          Case{"scene.draw()", 8u << 20, 60000, 40000}})
    {
        SCOPED_TRACE(c.draw);
        wren.shutdown();
        logLines.clear();
        wren.heapLimitBytes = c.budget;
        load("    var m = __mesh == null ? (__mesh = Mesh.new([[0, 0, 0, 1, 1, 1]], \"points\")) : __mesh\n"
             "    var model = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]\n"
             "    var scene = __scene == null ? (__scene = Scene.new()) : __scene\n"
             "    if (__node == null) (__node = scene.addNode(\"one\")).setMesh(m)\n"
             "    var i = 0\n"
             "    while (i < " +
             std::to_string(c.draws) +
             ") {\n"
             "      " +
             c.draw +
             "\n"
             "      i = i + 1\n"
             "    }");
        EXPECT_FALSE(wren.update(0.016));
        EXPECT_EQ(logCount("[Wren][runtime] Out of memory."), 1u);
        EXPECT_LE(wren.graphics.drawCommands.size(), c.mostQueued);
        EXPECT_GT(wren.graphics.drawCommands.size(), 0u);
        wren.draw();
        EXPECT_TRUE(drewLastFrame());
        EXPECT_TRUE(wren.graphics.drawCommands.empty());
    }
}

} // namespace
