// Every bound method of the module "engine", called with arguments of every wrong kind, from a real script
// through the real host: the bindings must answer without a crash, a Wren error or a runaway allocation (the
// suite also runs under ASan and UBSan). The calls are generated from the module text, so a new family's methods
// are called as soon as its declarations exist; a family joins by giving its classes a receiver below.
#include "engine_module_text.h"
#include "tone_wav.h"
#include "wren_test_support.h"

#include "openal/openal_audio.h"
#include "wren/wren_api.h"

#include <fstream>
#include <iterator>
#include <map>

using namespace Orvel3D;
using WrenTest::DeclaredMethod;
using WrenTest::WrenHostTest;

namespace
{

// How a script gets an object of each class with instance methods (and which project files that needs). Every
// such object is also passed as a wrong argument to every other method ("a foreign object of another class").
struct Receiver
{
    const char* className;
    const char* expression;
};
const Receiver s_receivers[] = {
    {"Mesh", "Mesh.new([[0, 0, 1, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]], \"triangles\")"},
    {"Shader", "Graphics.loadShader(\"basic\")"},
    {"Source", "Audio.newSource(\"tone.wav\")"},
    {"Scene", "Scene.new()"},
    {"Node", "Scene.new().addNode(\"n\").setMesh(Mesh.new([[0, 0, 0, 1, 1, 1], [1, 0, 0, 1, 1, 1], [0, 1, 0, 1, 1, 1]], \"triangles\"))"},
    {"Camera", "Scene.new().addCamera()"},
    {"Light", "Scene.new().addLight()"},
    {"RaycastHit", "RaycastHit.new()"},
    {"AnimationPlayOptions", "AnimationPlayOptions.new()"},
    {"AnimationEvent", "AnimationEvent.new()"},
    {"AnimationState", "AnimationState.new()"},
    {"BlendResult", "Resource.loadBlend(\"scene.blend\")"},
};

std::string fixtureBytes(const std::string& name)
{
    std::ifstream in(std::string(ORVEL_FIXTURES_DIR) + "/blend/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::pair<std::string, std::string>> receiverFiles()
{
    return {{"shaders/bin/basic.spv", "spv"},
            {"scene.blend", fixtureBytes("gltfio-00-extras-props-cam-light-actions.blend")},
            {"text", "k = 1\n"},
            {"tone.wav", WrenTest::ToneWav(0.05)}};
}

// Wrong arguments of every kind: null, strings, numbers out of every range, NaN, collections holding junk, a
// function, classes, and Bool.
const char* s_wrongKinds = R"wren([
    null, "text", "", 0/0, 1/0, -1/0, 1e300, -1e300, 2147483648, -2147483649, 9007199254740993, -1, 0.5, true,
    [], [null, "x", [1, "y"], 0/0], [[0/0, 1e300, -1e300, "x", null, [], 7], [1, 2], "v"],
    (0...16).map {|i| "s" }.toList, (0...16).map {|i| 1e300 }.toList, (0...20).map {|i| 0/0 }.toList,
    {}, {"k": 1}, Fn.new {}, Object, Num
])wren";

// The Wren code that calls `method` on `receiver` with every combination of wrong kinds.
std::string callsOf(const DeclaredMethod& method, const std::string& receiver)
{
    const std::string name = method.signature.substr(0, method.signature.find_first_of("(="));
    if (method.signature.find("=(") != std::string::npos)
        return "for (a in kinds) " + receiver + "." + name + " = a\n";
    if (method.signature.find('(') == std::string::npos)
        return receiver + "." + name + "\n";
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    if (method.arity > 3)
    {
        // Every combination would be kinds^arity calls; instead each position meets every kind while all the
        // others hold every kind (arity * kinds^2 calls).
        std::string calls;
        for (int position = 0; position < method.arity; ++position)
        {
            std::string arguments;
            for (int i = 0; i < method.arity; ++i)
                arguments += std::string(i == 0 ? "" : ", ") + (i == position ? "a" : "b");
            calls += std::string(position == 0 ? "" : "        ") + "for (a in kinds) for (b in kinds) " + receiver +
                     "." + name + "(" + arguments + ")\n";
        }
        return calls;
    }
    std::string loops;
    std::string arguments;
    for (int i = 0; i < method.arity; ++i)
    {
        loops += std::string("for (") + names[i] + " in kinds) ";
        arguments += std::string(i == 0 ? "" : ", ") + names[i];
    }
    return loops + receiver + "." + name + "(" + arguments + ")\n";
}

} // namespace

TEST_F(WrenHostTest, EveryBoundMethod_SurvivesArgumentsOfEveryWrongKind)
{
    const auto declarations = WrenTest::ParseModuleDeclarations(WrenEngineModuleSource());
    std::map<std::string, std::string> receivers;
    std::string setup;
    std::string classNames;
    for (const auto& declared : declarations.classes)
        classNames += (classNames.empty() ? "" : ", ") + declared.name;
    for (const Receiver& receiver : s_receivers)
    {
        receivers[receiver.className] = std::string("R") + receiver.className;
        setup += "        var R" + std::string(receiver.className) + " = " + receiver.expression + "\n";
        setup += "        if (R" + std::string(receiver.className) + " == null) Fiber.abort(\"no " +
                 receiver.className + "\")\n";
    }
    std::string kindsWithObjects = std::string(s_wrongKinds);
    kindsWithObjects.erase(kindsWithObjects.find_last_not_of("]\n ") + 1); // the closing "]"
    for (const Receiver& receiver : s_receivers)
        kindsWithObjects += ", R" + std::string(receiver.className);
    kindsWithObjects += "]";

    std::string calls;
    size_t methodsCalled = 0;
    for (const DeclaredMethod& method : declarations.foreignMethods)
    {
        std::string receiver = method.className;
        if (!method.isStatic)
        {
            ASSERT_TRUE(receivers.count(method.className))
                << method.className << " has instance methods: give it a receiver in s_receivers";
            receiver = receivers[method.className];
        }
        calls += "        " + callsOf(method, receiver);
        ++methodsCalled;
    }
    for (const auto& declared : declarations.classes)
    {
        for (int arity : declared.constructorArities)
        {
            calls += "        " + callsOf({declared.name, true, "new(" + std::string(arity, '_') + ")", arity},
                                          declared.name);
        }
    }

    // Sources need an open device; this program runs on OpenAL Soft's null backend.
    OpenALAudio audio;
    ASSERT_TRUE(audio.initialize()) << "OpenAL Soft's null backend opened no device";
    wren.audio = &audio;
    writeProject(receiverFiles());
    writeProject({{"main.wren", "import \"engine\" for " + classNames + "\nclass Game {\n    construct new() {}\n"
                                "    init() {}\n    update(dt) {}\n    draw() {\n" + setup +
                                "        var kinds = " + kindsWithObjects + "\n" + calls +
                                "        System.print(\"survived\")\n    }\n}\n"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText() << Orvel3D::FsMount::readTextFile("main.wren");
    wren.draw();
    wren.draw(); // the second frame lets go of the first frame's queued meshes
    EXPECT_EQ(printed(), (std::vector<std::string>{"survived", "survived"}));
    EXPECT_EQ(wren.errorsText(), "");
    EXPECT_EQ(methodsCalled, declarations.foreignMethods.size());
    EXPECT_GE(methodsCalled, 27u);
    wren.shutdown(); // the Sources go before the device that made them
    wren.audio = nullptr;
}

// EngineHelper's methods have Wren bodies, so the module's foreign declarations above do not reach them, yet a game
// can import and call them. Wrong arguments may end in an ordinary script error (caught here), but the calls must
// finish and leave the VM working. A self-containing List or Map is cut short by the count in `left`; asked for
// with no usable bound at all (an infinite count never goes down), it runs until the frame's time budget stops it,
// as any endless script would, and the next frame runs normally.
TEST_F(WrenHostTest, EngineHelperScriptMethods_SurviveArgumentsOfEveryWrongKind)
{
    writeProject({{"main.wren", std::string(R"wren(import "engine" for EngineHelper
class Game {
    construct new() { _frame = 0 }
    init() {}
    update(dt) {}
    draw() {
        _frame = _frame + 1
        var selfList = [1]
        selfList.add(selfList)
        var selfMap = {}
        selfMap["me"] = selfMap
        if (_frame == 2) {
            System.print(EngineHelper.dumpText(selfList, 1/0, [1/0]))
            return
        }
        var kinds = )wren") + s_wrongKinds + R"wren(
        for (a in kinds) {
            Fiber.new { EngineHelper.collectTerminalCommands(a) }.try()
            for (b in kinds) for (c in kinds) Fiber.new { EngineHelper.dumpText(a, b, c) }.try()
        }
        for (value in [selfList, selfMap, [selfList, selfMap]]) {
            for (depth in [1/0, 1e300, 3]) Fiber.new { EngineHelper.dumpText(value, depth, [20]) }.try()
        }
        System.print("survived")
    }
}
)wren"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    wren.draw();
    EXPECT_EQ(wren.errorsText(), "");
    const double frameBudget = wren.frameTimeBudgetSeconds;
    wren.frameTimeBudgetSeconds = 0.5; // only the endless frame waits for it
    wren.draw();
    EXPECT_NE(wren.errorsText().find("time budget"), std::string::npos) << wren.errorsText();
    wren.frameTimeBudgetSeconds = frameBudget;
    wren.draw();
    EXPECT_EQ(printed(), (std::vector<std::string>{"survived", "survived"}));
}
