// Every Wren example of the guide for game developers (docs/guide.md) compiles against the module "engine" as the
// program embeds it: a typo in a class or method name, or a recipe that no longer parses, fails here. Examples that
// define classes run as modules; fragments run as the body of a method that is compiled but not called, since
// they use a game's fields. The letterbox recipe is also run for real (guide_recipe_device_test.cpp).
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
