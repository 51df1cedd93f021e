// The Graphics, Mesh and Shader bindings through real scripts: shader lookup in the mount, meshes, queued draws
// and the graphics state the renderer copies.
#include "wren_test_support.h"

using namespace Orvel3D;
using WrenTest::WrenHostTest;

namespace
{

// A game whose init() and draw() run the given code, with the engine's graphics classes imported.
std::string gameWith(const std::string& init, const std::string& draw = "")
{
    return "import \"engine\" for Graphics, Mesh, Shader\n"
           "class Game {\n"
           "    construct new() {}\n"
           "    init() {\n" +
           init +
           "\n    }\n"
           "    update(dt) {}\n"
           "    draw() {\n" +
           draw +
           "\n    }\n"
           "}\n";
}

} // namespace

TEST_F(WrenHostTest, LoadShader_BareNameFindsTheCompiledFileAndItsSource)
{
    writeProject({{"shaders/bin/basic.spv", "spv"}, {"shaders/src/basic.slang", "src"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var shader = Graphics.loadShader("basic")
        System.print("%(shader is Shader) %(shader.name)")
        Graphics.loadShader("basic")
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"true basic"}));
    ASSERT_EQ(wren.graphics.shaders.size(), 1u);
    EXPECT_EQ(wren.graphics.shaders[0].name, "basic");
    EXPECT_EQ(wren.graphics.shaders[0].path, "shaders/bin/basic.spv");
    // The same file again changes nothing.
    EXPECT_EQ(wren.graphics.shaderGeneration, 1u);
    EXPECT_EQ(wren.graphics.activeShader, "basic");
    EXPECT_EQ(wren.shaderSources,
              (std::map<std::string, std::string>{{"shaders/bin/basic", "shaders/src/basic.slang"}}));
}

TEST_F(WrenHostTest, LoadShader_SourcePathTriesBinFoldersAndMovesToHeaderForm)
{
    writeProject({{"shaders/bin/water.spv", "spv"}, {"shaders/bin/water.h", "h"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        System.print(Graphics.loadShader("shaders/src/water.slang").name)
    )wren")));
    ASSERT_EQ(wren.graphics.shaders.size(), 1u);
    EXPECT_EQ(wren.graphics.shaders[0].path, "shaders/bin/water.spv");
    // Finding the ".h" form after the ".spv" went away is a change of path, so the generation rises.
    fs.unmount(mounted);
    std::filesystem::remove(project.path("project/shaders/bin/water.spv"));
    mountProject(false);
    ASSERT_TRUE(wren.callInit());
    EXPECT_EQ(wren.graphics.shaders[0].path, "shaders/bin/water.h");
    EXPECT_EQ(wren.graphics.shaderGeneration, 2u);
    EXPECT_EQ(printed(), (std::vector<std::string>{"water", "water"}));
}

// Shaders are told apart by their compiled file, not by their name: two "hello"s in two folders are two shaders
// with ids of their own, and a name stands for the first shader registered under it.
TEST_F(WrenHostTest, LoadShader_SameFileNameInTwoFoldersGivesTwoShaders)
{
    writeProject({{"one/hello.spv", "a"}, {"two/hello.spv", "b"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        __one = Graphics.loadShader("one/hello.spv")
        __two = Graphics.loadShader("two/hello.spv")
        Graphics.loadShader("one/hello")
        __mesh = Graphics.newMesh([[0, 0, 1, 0, 0]], "triangles", __two)
        System.print("%(__one.name) %(__two.name)")
    )wren", R"wren(
        Graphics.drawMesh(__mesh, __one)
        Graphics.drawMesh(__mesh, __two)
        Graphics.drawMesh(__mesh, "hello")
        Graphics.drawMesh(__mesh)
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"hello hello"}));
    ASSERT_EQ(wren.graphics.shaders.size(), 2u);
    EXPECT_EQ(wren.graphics.shaders[0].path, "one/hello.spv");
    EXPECT_EQ(wren.graphics.shaders[1].path, "two/hello.spv");
    EXPECT_EQ(wren.graphics.shaderGeneration, 2u) << "loading one/hello again changes nothing";
    wren.draw();
    const auto& cmds = wren.graphics.drawCommands;
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[0].shader, 1u);
    EXPECT_EQ(cmds[1].shader, 2u);
    EXPECT_EQ(cmds[2].shader, 1u) << "the name stands for the first shader loaded under it";
    EXPECT_EQ(cmds[3].shader, 2u) << "the mesh was made with the second one";
}

// One file is one shader however its path is spelled: leading and repeated "/" and "./" segments make no second
// registry entry (nor a second pipeline), and its source is watched once.
TEST_F(WrenHostTest, LoadShader_SpellingsOfOneFileAreOneShader)
{
    writeProject(
        {{"x.spv", "a"}, {"shaders/bin/basic.spv", "b"}, {"shaders/src/basic.slang", "src"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        for (path in ["x.spv", "/x.spv", "//x.spv", "./x.spv", ".//x", "shaders/bin/basic", "/shaders/bin/./basic.spv",
                      "shaders//bin/basic.spv", "./shaders/bin/basic.slang"]) {
            System.print(Graphics.loadShader(path).name)
        }
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"x", "x", "x", "x", "x", "basic", "basic", "basic", "basic"}));
    ASSERT_EQ(wren.graphics.shaders.size(), 2u);
    EXPECT_EQ(wren.graphics.shaders[0].path, "x.spv");
    EXPECT_EQ(wren.graphics.shaders[1].path, "shaders/bin/basic.spv");
    EXPECT_EQ(wren.graphics.shaderGeneration, 2u);
    EXPECT_EQ(wren.shaderSources,
              (std::map<std::string, std::string>{{"shaders/bin/basic", "shaders/src/basic.slang"}}));
}

// However a script spells one shader (made-up folders that fall back to shaders/bin, its source's path), its
// source is recorded once, under the shader it registered, and so watched once; a name the mount refuses (a
// backslash, "..") is not found and records nothing.
TEST_F(WrenHostTest, LoadShader_ManySpellingsOfOneShaderLeaveOneSourceEntry)
{
    writeProject({{"shaders/bin/hello.spv", "a"}, {"shaders/src/hello.slang", "src"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        for (i in 1..50) Graphics.loadShader("zzz%(i)/hello")
        for (path in ["hello", "shaders/src/hello.slang", "a/b/hello.spv", "zzz\\hello", "shaders\\bin\\hello",
                      "../hello", "zzz/../hello", "shaders/../../hello"]) {
            System.print(Graphics.loadShader(path))
        }
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"instance of Shader", "instance of Shader", "instance of Shader",
                                                   "null", "null", "null", "null", "null"}));
    ASSERT_EQ(wren.graphics.shaders.size(), 1u);
    EXPECT_EQ(wren.shaderSources,
              (std::map<std::string, std::string>{{"shaders/bin/hello", "shaders/src/hello.slang"}}));
    EXPECT_EQ(wren.shaderSourceIds, (std::map<std::string, uint32_t>{{"shaders/bin/hello", 1u}}));
    EXPECT_EQ(logCount("could not find compiled shader for 'zzz\\hello'"), 1u);
}

// A shader source is a regular file: a folder named like one (a game can make one and change it at will) is
// never recorded for hot reload to compile.
TEST_F(WrenHostTest, LoadShader_AFolderNamedLikeTheSourceIsNoSource)
{
    writeProject({{"shaders/bin/hello.spv", "a"}, {"shaders/bin/hello.slang/shot.png", "png"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        System.print(Graphics.loadShader("shaders/bin/hello").name)
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"hello"}));
    EXPECT_TRUE(wren.shaderSources.empty());
}

// A mesh made with a Shader object keeps that shader, also when shaders of new names are registered later and
// another shader of its name was loaded first.
TEST_F(WrenHostTest, NewMesh_WithAShaderObjectKeepsThatShaderAsNamesAreAdded)
{
    writeProject({{"one/hello.spv", "a"}, {"two/hello.spv", "b"}, {"three/other.spv", "b"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        __one = Graphics.loadShader("one/hello.spv")
        __two = Graphics.loadShader("two/hello.spv")
        __mesh = Graphics.newMesh([[0, 0, 1, 0, 0]], "triangles", __two)
        Graphics.loadShader("three/other.spv")
    )wren", R"wren(
        __mesh.draw()
    )wren")));
    wren.draw();
    const auto& cmds = wren.graphics.drawCommands;
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].shader, 2u);
}

// Hot reload hands a recompiled file back under the key that loadShader recorded (the shader's compiled file's),
// whatever the shader's name: "my.lit" is registered as "my" and reloaded as that same shader.
TEST_F(WrenHostTest, ReloadShader_ReRegistersTheShaderLoadedFromThatSource)
{
    writeProject({{"shaders/bin/my.lit.spv", "a"}, {"shaders/src/my.lit.slang", "src"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        System.print(Graphics.loadShader("shaders/src/my.lit.slang").name)
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"my"}));
    ASSERT_EQ(wren.shaderSources,
              (std::map<std::string, std::string>{{"shaders/bin/my.lit", "shaders/src/my.lit.slang"}}));
    ASSERT_EQ(wren.graphics.shaders.size(), 1u);
    const uint64_t generation = wren.graphics.shaderGeneration;
    EXPECT_TRUE(wren.graphicsReloadShader("shaders/bin/my.lit", "shaders/bin/my.lit.spv"));
    ASSERT_EQ(wren.graphics.shaders.size(), 1u) << "no second shader";
    EXPECT_EQ(wren.graphics.shaders[0].name, "my");
    EXPECT_EQ(wren.graphics.shaders[0].revision, 1u) << "the same path still counts as new code";
    EXPECT_EQ(wren.graphics.shaderGeneration, generation + 1);
    EXPECT_FALSE(wren.graphicsReloadShader("shaders/src/other", "shaders/bin/other.spv"));
    EXPECT_EQ(wren.graphics.shaderGeneration, generation + 1);
}

// A recompiled shader is written to its own key's ".spv": the file loadShader finds first for it, so that two
// folders' shaders of one name keep their own files and a ".h" shader gets the ".spv" beside it.
TEST_F(WrenHostTest, RecompiledShaderPath_IsTheShadersOwnKeyAsSpv)
{
    writeProject({{"one/hello.spv", "a"},
                  {"one/hello.slang", "src"},
                  {"two/hello.spv", "b"},
                  {"two/hello.slang", "src"},
                  {"shaders/bin/my.lit.spv", "c"},
                  {"shaders/src/my.lit.slang", "src"},
                  {"lib/flat.h", "0x07230203"},
                  {"lib/flat.slang", "src"},
                  {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        Graphics.loadShader("one/hello.spv")
        Graphics.loadShader("two/hello")
        Graphics.loadShader("shaders/src/my.lit.slang")
        Graphics.loadShader("lib/flat")
    )wren")));
    EXPECT_EQ(wren.graphicsRecompiledShaderPath("one/hello"), "one/hello.spv");
    EXPECT_EQ(wren.graphicsRecompiledShaderPath("two/hello"), "two/hello.spv");
    EXPECT_EQ(wren.graphicsRecompiledShaderPath("shaders/bin/my.lit"), "shaders/bin/my.lit.spv");
    EXPECT_EQ(wren.graphicsRecompiledShaderPath("lib/flat"), "lib/flat.spv");
    EXPECT_EQ(wren.graphicsRecompiledShaderPath("shaders/src/other"), "");
}

TEST_F(WrenHostTest, LoadShader_FailuresWarnNamingTheCallAndGiveNull)
{
    writeProject({{"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        System.print(Graphics.loadShader("shaders/src/water.slang"))
        System.print(Graphics.loadShader("lava"))
        System.print(Graphics.loadShader(""))
        System.print(Graphics.loadShader(7))
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"null", "null", "null", "null"}));
    EXPECT_EQ(logCount("Graphics.loadShader(): could not find compiled shader for 'shaders/src/water' (tried: "
                       "shaders/src/water.spv, shaders/src/water.h, shaders/bin/water.spv, shaders/bin/water.h, ...)"),
              1u);
    EXPECT_EQ(logCount("could not find compiled shader for 'lava' (tried: lava.spv, lava.h, shaders/bin/lava.spv, "
                       "shaders/bin/lava.h)"),
              1u);
    EXPECT_EQ(logCount("Graphics.loadShader(): path is empty"), 2u);
    EXPECT_TRUE(wren.graphics.shaders.empty());
}

TEST_F(WrenHostTest, Meshes_VerticesModesRangesAndVersions)
{
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var m = Mesh.new([[0, 0, 1, 0, 0], [1, 0, 0, 1, 0, 0.5], [0, 1, 0, 0, 0, 1, 0.25, 99], [1, 2], 7], "lines")
        System.print([m.getVertexCount(), m.getDrawMode(), m.getDrawRange(), m.getVertexMap()])
        System.print([m.getVertex(0), m.getVertex(1), m.getVertex(2), m.getVertex(3), m.getVertex(-1)])
        System.print(Mesh.new(3, null).getVertexCount())
        m.setVertices([], 0, 5)
        m.setVertices([[9, 9, 9, 9, 9]], 0, 0)
        m.setDrawRange(1, 0)
        System.print(m.getDrawRange())
        m.setDrawRange(1, 2)
        System.print(m.getDrawRange())
        m.setVertices([[5, 5, 5, 5, 5]], 5, 1)
        System.print([m.getVertexCount(), m.getVertex(4), m.getVertex(5)])
        m.setVertexMap([2, 1.9, -3, "x"])
        System.print(m.getVertexMap())
        m.setVertex(1, [7, 7, 7, 7, 7, 7, 7])
        System.print([m.getVertexAttribute(1, "pz"), m.getVertexAttribute(1, "w"), m.getVertexAttribute(99, "px")])
        m.setDrawMode("nonsense")
        System.print(m.getDrawMode())
        __mesh = m
    )wren")));
    EXPECT_EQ(printed(),
              (std::vector<std::string>{
                  "[3, lines, null, null]",
                  "[[0, 0, 0, 1, 0, 0, 1], [1, 0, 0, 1, 0, 0.5, 1], [0, 1, 0, 0, 0, 1, 0.25], null, null]",
                  "0",
                  "null",
                  "[1, 2]",
                  "[6, [0, 0, 0, 0, 0, 0, 0], [5, 5, 0, 5, 5, 5, 1]]",
                  "[2, 1, 0, 0]",
                  "[7, null, null]",
                  "triangles",
              }));
}

TEST_F(WrenHostTest, Meshes_VersionStepsMatchTheChangesTheRendererMustSee)
{
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var fresh = Mesh.new([[0, 0, 1, 0, 0], [1, 0, 1, 0, 0], [0, 1, 1, 0, 0]], "triangles")
        var empty = Mesh.new("not a list", "triangles")
        var made = Graphics.newMesh([[0, 0, 1, 0, 0]], "points")
        var quiet = Mesh.new([], null)
        quiet.setVertices([], 0, 3)
        quiet.setVertices([[1, 1, 1, 1, 1]], 0, 0)
        quiet.setVertices("x")
        quiet.setDrawMode(3)
        quiet.setVertexAttribute(0, 5, 1)
        __meshes = [fresh, empty, made, quiet]
    )wren", "for (m in __meshes) m.draw()")));
    wren.draw();
    ASSERT_EQ(wren.graphics.drawCommands.size(), 4u);
    std::vector<uint64_t> versions;
    for (const DrawMeshCmd& cmd : wren.graphics.drawCommands)
    {
        versions.push_back(cmd.mesh->version);
    }
    // Constructor with vertices: 2; without: 1; newMesh with vertices and a mode: 3; refused changes: none.
    EXPECT_EQ(versions, (std::vector<uint64_t>{2, 1, 3, 2}));
    EXPECT_EQ(wren.graphics.drawCommands[2].mesh->drawMode, 6);
}

TEST_F(WrenHostTest, DrawMesh_QueuesWithShaderAndModelOrWarnsOnNull)
{
    writeProject({{"shaders/bin/own.spv", "spv"}, {"shaders/bin/other.spv", "spv"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        Graphics.loadShader("other")
        Graphics.loadShader("own")
        __mesh = Graphics.newMesh([[0, 0, 1, 0, 0]], "triangles", "own")
        __model = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1]
        __bad = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, "1"]
    )wren", R"wren(
        Graphics.drawMesh(null)
        Graphics.drawMesh(null, "x")
        Graphics.drawMesh(null, "x", __model)
        Graphics.drawMesh(__mesh)
        Graphics.drawMesh(__mesh, 5)
        Graphics.drawMesh(__mesh, "other", __model)
        Graphics.drawMesh(__mesh, null, __bad)
        Graphics.drawMesh("not a mesh")
    )wren")));
    wren.draw();
    EXPECT_EQ(logCount("Graphics.drawMesh(mesh): mesh is null"), 1u);
    EXPECT_EQ(logCount("Graphics.drawMesh(mesh, shader): mesh is null"), 1u);
    const auto& cmds = wren.graphics.drawCommands;
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_TRUE(wren.graphics.hasDrawCommands);
    const uint32_t other = 1;
    const uint32_t own = 2;
    EXPECT_EQ(cmds[0].shader, own);
    EXPECT_EQ(cmds[1].shader, own);
    EXPECT_EQ(cmds[2].shader, other);
    EXPECT_TRUE(cmds[2].hasModel);
    EXPECT_EQ(cmds[2].model[12], 4.0f);
    EXPECT_EQ(cmds[3].shader, own);
    EXPECT_FALSE(cmds[3].hasModel);
    EXPECT_EQ(cmds[3].model[12], 0.0f);
    // The next draw() starts from an empty list.
    ASSERT_TRUE(wren.loadGameScript("game", gameWith("")));
    wren.draw();
    EXPECT_TRUE(wren.graphics.drawCommands.empty());
    EXPECT_FALSE(wren.graphics.hasDrawCommands);
}

TEST_F(WrenHostTest, ForeignArguments_OfAnotherClassAreNeverTakenForTheExpectedOne)
{
    writeProject({{"shaders/bin/basic.spv", "spv"}, {"main.wren", "x"}});
    mountProject(false);
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        __shader = Graphics.loadShader("basic")
        __mesh = Mesh.new([[0, 0, 1, 0, 0]], "triangles")
        Graphics.useShader(__mesh)
    )wren", R"wren(
        Graphics.drawMesh(__shader)
        Graphics.drawMesh(__shader, __mesh)
        Graphics.drawMesh(__mesh, __mesh)
        Graphics.drawMesh(__mesh, __shader)
    )wren")));
    EXPECT_EQ(wren.graphics.activeShader, "");
    wren.draw();
    ASSERT_EQ(wren.graphics.drawCommands.size(), 2u);
    EXPECT_EQ(wren.graphics.drawCommands[0].shader, NoShader);
    EXPECT_EQ(wren.graphics.drawCommands[1].shader, 1u) << "basic";
}

TEST_F(WrenHostTest, QueuedMeshes_StayAliveUntilTheNextDrawEvenWhenTheScriptDropsThem)
{
    ASSERT_TRUE(wren.loadGameScript("game", gameWith("", R"wren(
        for (i in 0...50) {
            Graphics.drawMesh(Mesh.new([[i, 0, 1, 0, 0], [0, i, 0, 1, 0], [0, 0, 0, 0, 1]], "triangles"))
            Mesh.new([[i, i, i, i, i]], "points").draw()
        }
        System.gc()
    )wren")));
    wren.draw();
    ASSERT_EQ(wren.graphics.drawCommands.size(), 100u);
    // Reading every queued mesh after a collection: freed memory here is an ASan failure.
    float sum = 0.0f;
    for (const DrawMeshCmd& cmd : wren.graphics.drawCommands)
    {
        sum += cmd.mesh->vertices[0].x;
    }
    EXPECT_EQ(sum, 2.0f * (49.0f * 50.0f / 2.0f));
}

TEST_F(WrenHostTest, VertexGrowth_PastTheLimitIsRefusedWithAWarningNamingTheCall)
{
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var m = Mesh.new([], "points")
        m.setVertex(2000000000, [1, 1, 1, 1, 1])
        m.setVertices([[1, 1, 1, 1, 1]], 1e300, 1)
        m.setVertexAttribute(1/0, "px", 1)
        m.setVertex(0/0, [2, 2, 2, 2, 2])
        System.print(m.getVertexCount())
        m.setVertex(999, [1, 1, 1, 1, 1])
        System.print(m.getVertexCount())
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"1", "1000"}));
    EXPECT_EQ(logCount("Mesh.setVertex(index, vertex): 2000000001 vertices is past the limit"), 1u);
    EXPECT_EQ(logCount("Mesh.setVertices(vertices, start, count): "), 1u);
    EXPECT_EQ(logCount("Mesh.setVertexAttribute(index, attribute, value): "), 1u);
}

// One draw covers a mesh's whole index list, so the list's length is that draw's work: a list past the bound is
// refused with "Out of memory." (which the script may catch) and the mesh keeps the list it had.
TEST_F(WrenHostTest, VertexMap_PastTheBoundIsOutOfMemoryAndLeavesTheMeshAsItWas)
{
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var m = Mesh.new([[0, 0, 1, 0, 0], [1, 0, 0, 1, 0], [0, 1, 0, 0, 1]], "triangles")
        m.setVertexMap([0, 1, 2])
        for (count in [262145, 3000000, 262144]) {
            var fiber = Fiber.new { m.setVertexMap(List.filled(count, 1)) }
            fiber.try()
            var map = m.getVertexMap()
            System.print([count, fiber.error, map.count, map[0]])
        }
    )wren")));
    EXPECT_EQ(printed(), (std::vector<std::string>{"[262145, Out of memory., 3, 0]", "[3000000, Out of memory., 3, 0]",
                                                   "[262144, null, 262144, 1]"}));
}

TEST_F(WrenHostTest, Matrices_AndViewProjectionSwitch)
{
    ASSERT_TRUE(wren.loadGameScript("game", gameWith(R"wren(
        var m = (0...16).map {|i| i + 1 }.toList
        Graphics.setViewMatrix(m)
        Graphics.setProjectionMatrix(m[0...15])
        Graphics.setProjectionMatrix((0...16).map {|i| i < 15 ? 100 : "x" }.toList)
        Graphics.setViewProjectionEnabled(true)
        Graphics.setViewProjectionEnabled(1)
        Graphics.setViewProjectionEnabled(true)
    )wren")));
    EXPECT_EQ(wren.graphics.view[15], 16.0f);
    EXPECT_EQ(wren.graphics.projection[0], 1.0f);
    EXPECT_EQ(wren.graphics.projection[12], 0.0f);
    EXPECT_TRUE(wren.graphics.viewProjectionEnabled);
}
