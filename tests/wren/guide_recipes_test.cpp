// Every Wren example of the guide for game developers (docs/guide.md) compiles against the module "engine" as the
// program embeds it: a typo in a class or method name, or a recipe that no longer parses, fails here. Examples that
// define classes run as modules; fragments run as the body of a method that is compiled but not called, since
// they use a game's fields. The letterbox recipe is also run for real (guide_recipe_device_test.cpp), and the
// sound, animation and terminal-command examples run here, as printed, in the game they describe.
#include "tone_wav.h"
#include "wren_test_support.h"

#include <wren.h>

#include <fstream>
#include <regex>
#include <sstream>

using WrenTest::WrenHostTest;

namespace
{

// Every ```wren block of the guide, in order.
std::vector<std::string> guideExamples()
{
    std::ifstream in(std::string(ORVEL_SOURCE_DIR) + "/docs/guide.md");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> blocks;
    const std::string open = "```wren\n";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
    {
        const size_t start = at + open.size();
        const size_t end = text.find("```", start);
        if (end == std::string::npos)
            break;
        blocks.push_back(text.substr(start, end - start));
        at = end + 3;
    }
    return blocks;
}

const char* s_engineImport = "import \"engine\" for Shader, Mesh, Logger, Engine, EngineHelper, Input, Window, Gui, "
                             "Graphics, Audio, Source, Config, Resource, BlendResult, Math, Scene, Node, Camera, "
                             "Light, Raycast, RaycastHit, AnimationPlayOptions, AnimationBlendOptions, "
                             "AnimationState, AnimationEvent\n";

// The module text that compiles `example` as the guide shows it.
std::string moduleFor(const std::string& example)
{
    std::string text;
    if (example.find("import \"engine\"") == std::string::npos)
        text += s_engineImport;
    if (example.find("DesignViewport") != std::string::npos && example.find("class DesignViewport") == std::string::npos)
        text += "import \"design_viewport\" for DesignViewport\n";
    if (std::regex_search(example, std::regex("(^|\n)class ")))
        return text + example;
    return text + "class Recipe {\n  construct new() {}\n  run() {\n" + example + "\n  }\n}\n";
}

// The guide's example that holds `marker`, or "" when there is none.
std::string guideExample(const std::string& marker)
{
    for (const std::string& example : guideExamples())
        if (example.find(marker) != std::string::npos)
            return example;
    return "";
}

} // namespace

TEST_F(WrenHostTest, GuideExamples_CompileAgainstTheEngineModule)
{
    const std::vector<std::string> examples = guideExamples();
    ASSERT_GE(examples.size(), 10u) << "the guide's examples were not found";
    std::string viewport;
    for (const std::string& example : examples)
    {
        if (example.find("class DesignViewport") != std::string::npos)
            viewport = example;
    }
    ASSERT_FALSE(viewport.empty());
    writeProject({{"design_viewport.wren", viewport},
                  {"main.wren", "import \"engine\" for Logger\nclass Game {\n  construct new() {}\n  init() {}\n}\n"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    for (size_t i = 0; i < examples.size(); ++i)
    {
        SCOPED_TRACE("example " + std::to_string(i + 1) + ":\n" + examples[i]);
        const std::string module = "example_" + std::to_string(i + 1);
        const std::string text = moduleFor(examples[i]);
        logLines.clear();
        EXPECT_EQ(wrenInterpret(wren.vm(), module.c_str(), text.c_str()), WREN_RESULT_SUCCESS) << wren.errorsText();
    }
}

// The sound example, where the game has no audio device (this fixture's host has none): `loadSound` gives null
// there, and the example must run all the same.
TEST_F(WrenHostTest, GuideExamples_TheSoundExampleRunsWithoutAnAudioDevice)
{
    const std::string example = guideExample("Resource.loadSound(\"sounds/pick.wav\")");
    ASSERT_FALSE(example.empty()) << "the guide has no loadSound example";
    writeProject({{"sounds/pick.wav", WrenTest::ToneWav(0.1)},
                  {"main.wren", std::string(s_engineImport) +
                                    "class Game {\n  construct new() {}\n  init() {}\n  update(dt) {\n" + example +
                                    "\n    System.print(\"played\")\n  }\n  draw() {}\n}\n"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_TRUE(wren.update(1.0 / 60.0)) << wren.errorsText();
    EXPECT_EQ(printed(), std::vector<std::string>{"played"});
    EXPECT_EQ(wren.errorsText(), "");
}

// The animation example: its first lines run on the frame a key press would start the clip, the lines from
// "// each frame" on in every update from then on. The node must go from where it stood straight to the clip's
// first values, never through the origin. `_hero` is a node that hands out the clip as an instance would; the
// clip's location curves hold Blender (3, 4, 5) throughout.
TEST_F(WrenHostTest, GuideExamples_TheAnimationExampleNeverPutsTheNodeAtTheOrigin)
{
    const std::string example = guideExample("animations[\"Walk\"]");
    const size_t split = example.find("// each frame");
    ASSERT_NE(split, std::string::npos) << "the guide has no animation example with a per-frame part";
    Orvel3D::BlendActionData walk;
    walk.frameStart = 1.0f;
    walk.frameEnd = 49.0f;
    walk.fcurves.push_back({"location", 0, {{1.0f, 3.0f}}});
    walk.fcurves.push_back({"location", 1, {{1.0f, 4.0f}}});
    walk.fcurves.push_back({"location", 2, {{1.0f, 5.0f}}});
    wren.animation.registerActions("", "", {{"", walk}});
    writeProject({{"main.wren", std::string(s_engineImport) + R"wren(
class Hero {
    construct new() {
        _node = Scene.new().addNode("hero")
        _clip = AnimationState.new()
    }
    animations {
        return {"Walk": _clip}
    }
    setPosition(x, y, z) { _node.setPosition(x, y, z) }
    getPosition() { _node.getPosition() }
}
class Game {
    construct new() {}
    init() {
        _hero = Hero.new()
        _hero.setPosition(9, 9, 9)
        _frame = 0
    }
    update(dt) {
        _frame = _frame + 1
        if (_frame == 2) start()
        if (_frame >= 2) eachFrame()
        System.print(_hero.getPosition())
    }
    draw() {}
    start() {
)wren" + example.substr(0, split) + "\n    }\n    eachFrame() {\n" +
                                    example.substr(split) + "\n    }\n}\n"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_TRUE(wren.update(1.0 / 24.0)) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"[9, 9, 9]", "[9, 9, 9]", "[3, 5, -4]", "[3, 5, -4]"}));
    EXPECT_EQ(wren.errorsText(), "");
}

// The terminal-command example: the game's own `help`, run by its name as the terminal does, lists the marked
// methods with their descriptions.
TEST_F(WrenHostTest, GuideExamples_TheCommandExampleListsTheMarkedCommands)
{
    const std::string example = guideExample("#!command(");
    ASSERT_FALSE(example.empty()) << "the guide has no command example";
    // The example shows only the commands; the game around them is the least a game needs.
    std::string game = example;
    const size_t body = game.find("class Game {\n");
    ASSERT_NE(body, std::string::npos);
    game.insert(body + 13, "    construct new() {}\n    init() {}\n");
    writeProject({{"main.wren", std::string(s_engineImport) + game}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    wren.executeTerminalCommand("help");
    EXPECT_EQ(logCount("score: Print the score to the log"), 1u) << wren.errorsText();
    EXPECT_EQ(logCount("help: List the commands"), 1u) << wren.errorsText();
    EXPECT_EQ(wren.errorsText(), "");
}
