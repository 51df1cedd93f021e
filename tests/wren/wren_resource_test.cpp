// Config, Resource and BlendResult from real scripts through the real host: TOML files as Wren values, the path
// caches (same object for the same path, failures tried again, a new VM after a reload), and what a loaded .blend
// answers. Blend files are the real fixtures, and one from the test writer for class and configuration paths.
#include "wren_test_support.h"

#include "blend_content_writer.h"
#include "blend_game_scene.h"
#include "tone_wav.h"

#include "openal/openal_audio.h"

#include <malloc.h>

#include <fstream>
#include <iterator>

using WrenTest::WrenHostTest;

namespace
{

// Reads a fixture from the blend fixtures directory as raw bytes. If the file cannot be opened,
// the stream yields nothing and the result is an empty string.
std::string fixtureBytes(const std::string& name)
{
    std::ifstream in(std::string(ORVEL_FIXTURES_DIR) + "/blend/" + name, std::ios::binary);
    // Binary mode and istreambuf_iterator copy every byte as it is, including NULs and line
    // endings, which a .blend file needs.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A game whose init() runs `body` (with every class of the resource family imported).
std::string gameRunning(const std::string& body)
{
    // The body is pasted inside init(), so everything it prints happens during loadMain(). The
    // tests can then check printed() right after the load, while update and draw do nothing.
    return "import \"engine\" for Config, Resource, BlendResult\nclass Game {\n    construct new() {}\n"
           "    init() {\n" +
           body + "\n    }\n    update(dt) {}\n    draw() {}\n}\n";
}

// A blend with one object of class Door whose script path uses backslashes, one class with a script path
// but no configuration file on the mount, and one class without a script path.
std::string classBlend()
{
    using BlendContentTest::Element;
    // addObject wraps the given properties in one property group, attaches it as the object's ID
    // properties and adds the object under the "OB" block code.
    BlendContentTest::Scene s;
    auto addObject = [&](const std::string& name, std::vector<Element> props) {
        s.add("OB", s.object(name).idProps(s.addPropertyGroup(std::move(props))));
    };
    // Door has every property. The test that loads this blend expects nodeId(0) to be "door-1" and
    // its configuration to be read from cfg/door.toml, which that test writes.
    addObject("OBDoor", {s.stringProp("class_name", "Door"), s.stringProp("config_path", "cfg/door.toml"),
                         s.stringProp("script_path", "scripts\\door.wren"), s.stringProp("node_id", "door-1")});
    // Lamp names a configuration file the project never has. Its class is still listed, and the
    // load gives exactly one warning naming cfg/missing.toml.
    addObject("OBLamp", {s.stringProp("class_name", "Lamp"), s.stringProp("config_path", "cfg/missing.toml"),
                         s.stringProp("script_path", "lamp")});
    // Rock has no script_path. Its config_path points at a file the class test writes malformed,
    // and Rock appears in neither classes nor configs there.
    addObject("OBRock", {s.stringProp("class_name", "Rock"), s.stringProp("config_path", "cfg/broken.toml")});
    return s.bytes();
}

} // namespace

TEST_F(WrenHostTest, ConfigLoad_GivesTomlTypesAsWrenValues)
{
    writeProject({{"cfg.toml", "title = \"a\\u0000b\"\ncount = 3\nratio = 0.5\non = true\n"
                               "odt = 1979-05-27T07:32:00Z\nneg = 1979-05-27T07:32:00.25-07:30\n"
                               "ldt = 1979-05-27T07:32:00.5\nld = 1979-05-27\nlt = 07:32:00.5\n"
                               "list = [1, \"two\", [3]]\n[nested.inner]\nkey = \"v\"\n"},
                  {"main.wren", gameRunning(R"wren(
        var c = Config.load("cfg.toml")
        System.print(c["title"].count)
        System.print(c["title"].bytes.toList)
        System.print([c["count"], c["count"] is Num, c["ratio"], c["on"]])
        System.print([c["odt"], c["neg"], c["ldt"], c["ld"], c["lt"]])
        System.print([c["list"], c["nested"]["inner"]["key"], c.keys.toList.count])
        System.print(Config.load("cfg.toml") == c)
)wren")}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // The last but one line counts the top-level keys: title, count, ratio, on, odt, neg, ldt, ld,
    // lt, list and nested make 11. The final "false" shows that two Config.load calls of one path
    // give two distinct Maps.
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"3", "[97, 0, 98]", "[3, true, 0.5, true]",
                                        "[1979-05-27T07:32:00Z, 1979-05-27T07:32:00.25-07:30, 1979-05-27T07:32:00.5, "
                                        "1979-05-27, 07:32:00]",
                                        "[[1, two, [3]], v, 11]", "false"}));
}

TEST_F(WrenHostTest, ConfigLoad_BadFilesAndArgumentsGiveEmptyMapsWithoutCrashing)
{
    // Builds a table header with 100,001 dotted parts. The expected empty Map shows such depth is
    // answered without a crash.
    std::string deepKey = "[a";
    for (int i = 0; i < 100000; ++i)
        deepKey += ".a";
    deepKey += "]\nx = 1\n";
    // Many dots in values on one line are not key parts.
    std::string floatList = "0.5";
    for (int i = 0; i < 500; ++i)
        floatList += ", 0.5";
    writeProject({{"empty.toml", ""},
                  {"bad.toml", "key = = 1\n"},
                  {"deep.toml", deepKey},
                  {"wide.toml", "floats = [" + floatList + "]\na.b.c = 1\n"},
                  {"main.wren", gameRunning(R"wren(
        for (path in ["missing.toml", "empty.toml", "bad.toml", "deep.toml", "", null, 7, ["x"]]) {
            var c = Config.load(path)
            System.print([c is Map, c.count])
        }
        System.print(Config.load("wide.toml")["a"]["b"]["c"])
)wren")}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // The loop tries eight paths: a missing file, an empty file, a malformed file, the deep file,
    // "", null, 7 and a List. Each one gives an empty Map.
    std::vector<std::string> expected(8, "[true, 0]");
    expected.push_back("1");
    EXPECT_EQ(printed(), expected);
    // Only the file that is not there is warned about, once, with its path; an empty or broken file is found.
    EXPECT_EQ(logCount("[WARN]"), 1u);
    EXPECT_EQ(logCount("Config.load(path): no file 'missing.toml' in the project"), 1u);
}

// Resource.loadConfig hands back the same Map for the same file. A change made through it shows on
// the next call, while Config.load reads a fresh Map without that change.
TEST_F(WrenHostTest, LoadConfig_SamePathSameMapFailuresTriedAgainAndANewVmAfterReload)
{
    writeProject({{"game.toml", "speed = 2\n"}, {"later.toml", "oops = \n"}, {"main.wren", gameRunning(R"wren(
        var a = Resource.loadConfig("game.toml")
        System.print(a["added"])
        a["added"] = true
        System.print([Resource.loadConfig("game.toml")["added"], Config.load("game.toml")["added"]])
        // Another spelling of the same file is the same key.
        System.print(Resource.loadConfig("./game.toml")["added"])
        System.print(Resource.loadConfig("later.toml").count)
        System.print(Resource.loadConfig(1).count)
)wren")}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"null", "[true, null]", "true", "0", "0"}));
    // Only game.toml is cached: "./game.toml" shares its entry, and the malformed later.toml and
    // the path 1 leave none.
    EXPECT_EQ(wren.cachedResourceCount(Orvel3D::ResourceCache::Config), 1u);
    EXPECT_EQ(logCount("[WARN]"), 0u);

    // A malformed file is not cached, so once mended it loads; a reload gives the new VM a Map of its own.
    logLines.clear();
    // Mends later.toml in place and loads again. The first line prints "null" again, so the new VM
    // gets its own Map, not the one the old VM changed. The fourth line, now "1", shows the mended
    // file is read.
    writeProject({{"later.toml", "oops = 1\n"}});
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"null", "[true, null]", "true", "1", "0"}));
    // Shutting the VM down empties both the Config and Blend caches.
    wren.shutdown();
    for (auto cache : {Orvel3D::ResourceCache::Config, Orvel3D::ResourceCache::Blend})
        EXPECT_EQ(wren.cachedResourceCount(cache), 0u);
}

// A malformed .blend, a missing one and a non-string path each give null. Two loads of one path
// give the same BlendResult object.
TEST_F(WrenHostTest, LoadBlend_CachedPerPathAndAnsweringNodeQueries)
{
    project.write("project/levels/extras.blend", fixtureBytes("gltfio-00-extras-props-cam-light-actions.blend"));
    writeProject({{"broken.blend", "BLENDER17-01v0500 but nothing else"}, {"main.wren", gameRunning(R"wren(
        System.print([Resource.loadBlend("broken.blend"), Resource.loadBlend("missing.blend"), Resource.loadBlend(3)])
        var b = Resource.loadBlend("levels/extras.blend")
        System.print([b is BlendResult, Object.same(b, Resource.loadBlend("levels/extras.blend"))])
        System.print([b.nodeCount, b.nodeName(0), b.nodeName(-1), b.nodeName(4.9), b.nodeName(5), b.nodeName(0/0)])
        System.print([b.nodeName(1e300), b.nodeId(0), b.nodeCustomStringKeys(4), b.nodeCustomIntKeys(0)])
        System.print([b.nodeCustomPropertyString(4, "x"), b.nodeCustomPropertyInt(4, "x"), b.nodeCustomPropertyInt(4, 1)])
        System.print([b.classes.count, b.configs.count, Object.same(b.configs, b.configs)])
        var made = BlendResult.new()
        System.print([made.nodeCount, made.classes.count, made.configs.count, made.nodeName(0)])
)wren")}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // Index 4.9 names the fifth node (GRCollection), while 5 and 1e300 lie past the five nodes and
    // give an empty name. Absent custom properties give empty strings, 0 and empty Lists.
    EXPECT_EQ(printed(), (std::vector<std::string>{"[null, null, null]", "[true, true]",
                                                   "[5, OBArmature, OBArmature, GRCollection, , OBArmature]",
                                                   "[, , [], []]", "[, 0, 0]", "[0, 0, true]", "[0, 0, 0, ]"}));
    // The second loadBlend of the same path is served from the cache, so "Blend loaded" appears
    // once.
    EXPECT_EQ(logCount("Blend loaded: path='levels/extras.blend' nodes=5 classNames=[]"), 1u);
    EXPECT_EQ(logCount("Blend loaded"), 1u);
    EXPECT_EQ(wren.cachedResourceCount(Orvel3D::ResourceCache::Blend), 1u);
    // A typo in a path is warned about; a damaged file that is there is not a missing file.
    EXPECT_EQ(logCount("[WARN]"), 1u);
    EXPECT_EQ(logCount("Resource.loadBlend(path): no file 'missing.blend' in the project"), 1u);

    // A reload parses the file again for the new VM.
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(logCount("Blend loaded"), 2u);
}

// One file is one parsed entry and one object, whatever spelling of its path a script uses; the entry belongs to
// the game and is gone once its VM is.
TEST_F(WrenHostTest, LoadBlend_OneEntryPerFileWhateverItsSpellingAndNoneAfterItsGame)
{
    // Each of the five spellings resolves to the same file and must return the very object loaded
    // through the plain path.
    project.write("project/levels/extras.blend", fixtureBytes("gltfio-00-extras-props-cam-light-actions.blend"));
    writeProject({{"main.wren", gameRunning(R"wren(
        var b = Resource.loadBlend("levels/extras.blend")
        var spellings = ["/levels/extras.blend", "//levels/extras.blend", "./levels/extras.blend",
                         "levels//./extras.blend", ".//levels/extras.blend"]
        System.print(spellings.map {|path| Object.same(b, Resource.loadBlend(path)) }.toList)
)wren")}});
    mountProject(false);
    // Two rounds of load and shutdown. The log is cumulative, so "Blend loaded" equal to the round
    // number means one parse per VM. Exactly one parsed file exists while a game runs, and none
    // after shutdown.
    for (int load = 1; load <= 2; ++load)
    {
        ASSERT_TRUE(loadMain()) << wren.errorsText();
        EXPECT_EQ(printed().back(), "[true, true, true, true, true]");
        EXPECT_EQ(logCount("Blend loaded"), static_cast<size_t>(load));
        EXPECT_EQ(wren.blends.parsedFileCount(), 1u);
        wren.shutdown();
        EXPECT_EQ(wren.blends.parsedFileCount(), 0u);
    }
}

// A blend with `objects` objects whose class names are each `nameBytes` long.
std::string longNamesBlend(int objects, size_t nameBytes)
{
    // Each class name begins with its index, so all names differ. For example, 8 objects with 1
    // MiB names carry about 8 MiB of class-name text.
    BlendContentTest::Scene s;
    for (int i = 0; i < objects; ++i)
    {
        const std::string name = std::to_string(i) + std::string(nameBytes, 'n');
        s.add("OB",
              s.object("OBThing" + std::to_string(i)).idProps(s.addPropertyGroup({s.stringProp("class_name", name)})));
    }
    return s.bytes();
}

// A parsed file counts toward the game's memory budget while the game holds it: past the budget the load is
// "Out of memory.", nothing is kept for it, and the game loads what fits.
TEST_F(WrenHostTest, LoadBlend_PastTheMemoryBudgetIsOutOfMemoryAndKeepsNothing)
{
    // A 16 MiB budget against the 8 MiB of class names in big.blend: the expected outcome is "Out
    // of memory." for that load.
    wren.heapLimitBytes = 16u << 20;
    project.write("project/big.blend", longNamesBlend(8, 1u << 20));
    project.write("project/small.blend", classBlend());
    // Fiber.try catches the error, so init() goes on to print it and then loads small.blend, whose
    // three objects give nodeCount 3.
    writeProject({{"main.wren", gameRunning(R"wren(
        var fiber = Fiber.new { Resource.loadBlend("big.blend") }
        fiber.try()
        System.print(fiber.error)
        System.print(Resource.loadBlend("small.blend").nodeCount)
)wren")}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    EXPECT_EQ(printed(), (std::vector<std::string>{"Out of memory.", "3"}));
    // One parsed file and one cache entry, both for small.blend, show the refused load kept
    // nothing.
    EXPECT_EQ(wren.blends.parsedFileCount(), 1u);
    EXPECT_EQ(wren.cachedResourceCount(Orvel3D::ResourceCache::Blend), 1u);
}

// Every load of a project file takes the mount's spellings of a path ("./a", "/a", "//a"); the cached loads give
// the object of the plain spelling, and images a blend names are found beside it.
TEST_F(WrenHostTest, ResourcePaths_InEverySpellingLoadTheFileAndShareItsCacheEntry)
{
    // Without an OpenAL device the sound lines cannot run, so the whole test is skipped.
    Orvel3D::OpenALAudio audio;
    if (!audio.initialize())
        GTEST_SKIP() << "OpenAL Soft's null backend opened no device";
    project.write("project/levels/crate.blend", BlendContentTest::gameSceneFile());
    writeProject({{"cfg/game.toml", "speed = 2\n"}, {"sounds/tone.wav", WrenTest::ToneWav(0.1)}});
    std::vector<std::string> images;
    // Records every image path the engine asks for and fails each load with 0. The expectation
    // shows crate.png resolved beside the blend, under levels/.
    wren.textureFromFile = [&images](const std::string& path) {
        images.push_back(path);
        return 0u; // a failed load is tried again by the next instantiation
    };
    mountProject(false);
    // Each prefix gets a fresh VM after shutdown, so its first load goes through the prefixed
    // spelling and the plain-path call must then hit that same cache entry.
    for (const char* prefix : {"./", "/", "//", "././", ".//"})
    {
        SCOPED_TRACE(prefix);
        wren.shutdown();
        wren.audio = &audio;
        logLines.clear();
        images.clear();
        const std::string p = prefix;
        writeProject(
            {{"main.wren",
              "import \"engine\" for Config, Resource, Audio, Scene\n"
              "class Game {\n  construct new() {}\n  init() {\n"
              "    var cfg = Resource.loadConfig(\"" +
                  p +
                  "cfg/game.toml\")\n"
                  "    System.print([cfg[\"speed\"], Object.same(cfg, Resource.loadConfig(\"cfg/game.toml\"))])\n"
                  "    System.print(Config.load(\"" +
                  p +
                  "cfg/game.toml\")[\"speed\"])\n"
                  "    var blend = Resource.loadBlend(\"" +
                  p +
                  "levels/crate.blend\")\n"
                  "    System.print([blend.nodeCount, Object.same(blend, "
                  "Resource.loadBlend(\"levels/crate.blend\"))])\n"
                  "    System.print(blend.instantiate(\"Crate\", Scene.new()) != null)\n"
                  "    var sound = Resource.loadSound(\"" +
                  p +
                  "sounds/tone.wav\")\n"
                  "    System.print([sound.getDuration() > 0, Object.same(sound, "
                  "Resource.loadSound(\"sounds/tone.wav\"))])\n"
                  "    System.print(Audio.newSource(\"" +
                  p +
                  "sounds/tone.wav\").getDuration() > 0)\n"
                  "  }\n  update(dt) {}\n  draw() {}\n}\n"}});
        ASSERT_TRUE(loadMain()) << wren.errorsText();
        // The lines cover the config with cache identity, Config.load, node count with blend
        // identity, instantiation, sound duration with identity, and a source made from the
        // prefixed path.
        EXPECT_EQ(printed(), (std::vector<std::string>{"[2, true]", "2", "[3, true]", "true", "[true, true]", "true"}));
        EXPECT_EQ(images, std::vector<std::string>{"levels/crate.png"});
        EXPECT_EQ(logCount("[WARN]"), 0u);
    }
    wren.shutdown();
    wren.audio = nullptr;
}

TEST_F(WrenHostTest, LoadBlend_ClassesWithModulePathsAndTheirConfigurations)
{
    // cfg/door.toml provides Door's configuration, cfg/broken.toml is malformed for Rock, and
    // cfg/missing.toml is never written.
    project.write("project/door.blend", classBlend());
    writeProject({{"cfg/door.toml", "width = 2\n[hinge]\nside = \"left\"\n"},
                  {"cfg/broken.toml", "= nothing\n"},
                  {"main.wren", gameRunning(R"wren(
        var b = Resource.loadBlend("door.blend")
        var classes = b.classes
        System.print([classes.count, classes.containsKey("Door"), classes.containsKey("Lamp")])
        System.print([classes["Door"], classes.containsKey("Rock")])
        var configs = b.configs
        System.print([configs.count, configs["Door"]["width"], configs["Door"]["hinge"]["side"]])
        System.print(b.nodeId(0))
)wren")}});
    mountProject(true);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // Two classes come back: Door and Lamp, the ones with a script_path. classes["Door"] reads as
    // null, and Rock is absent. Only Door has a configuration, with width 2 and hinge side "left".
    EXPECT_EQ(printed(), (std::vector<std::string>{"[2, true, true]", "[null, false]", "[1, 2, left]", "door-1"}));
    // The load log lists all three class names, including Rock, which is absent from classes.
    EXPECT_EQ(logCount("classNames=[Door, Lamp, Rock]"), 1u);
    // The one warning is Lamp's missing configuration. Rock's malformed file is not warned about.
    EXPECT_EQ(logCount("[WARN]"), 1u);
    EXPECT_EQ(logCount("Resource.loadBlend(path): config_path of class 'Lamp': no file 'cfg/missing.toml' in the "
                       "project"),
              1u);
}

TEST_F(WrenHostTest, Instantiate_BuildsTheLevelIntoASceneAndRefusesAnythingButAScene)
{
    // The first instantiation with the prefix "crate." gives a root named OBCrate with node_id
    // "crate". Its parent's name prints as empty.
    project.write("project/levels/crate.blend", BlendContentTest::gameSceneFile());
    writeProject({{"main.wren", R"wren(import "engine" for Resource, BlendResult, Scene, Node, Camera, Light
class Game {
    construct new() {}
    init() {
        var level = Resource.loadBlend("levels/crate.blend")
        var scene = Scene.new()
        var root = level.instantiate("Crate", scene, "crate.")
        System.print([root is Node, root.name, root.node_id, root.getParent().name])
        var nodes = root.nodes
        System.print([nodes.count, nodes["eye"].name, nodes["lamp"].name, Object.same(root.nodes, nodes)])
        System.print([scene.findCameraByTag("eye") is Camera, scene.findLightByTag("lamp") is Light])
        System.print(root.animations.keys.toList)
        var other = Scene.new()
        for (notAScene in [null, 1, "scene", root, scene.findCameraByTag("eye"), scene.findLightByTag("lamp"),
                           level, Scene]) {
            if (level.instantiate("Crate", notAScene) != null) System.print("took %(notAScene)")
        }
        System.print([level.instantiate("Nobody", other), level.instantiate("", other), level.instantiate(1, other)])
        System.print(BlendResult.new().instantiate("Crate", other))
        var second = level.instantiate("Crate", scene, 7)
        System.print([second.nodes.count, Object.same(second, root), scene.getRoot().getParent()])
    }
    update(dt) {}
    draw() {}
}
)wren"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // None of the eight non-scene arguments is accepted, so nothing is printed for them. An
    // unknown class, an empty name, a number and an empty BlendResult all give null. The second
    // instance again has three nodes but a new root, and the scene's root has no parent.
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"[true, OBCrate, crate, ]", "[3, OBEye, OBLamp, true]", "[true, true]",
                                        "[Spin]", "[null, null, null]", "null", "[3, false, null]"}));
    EXPECT_EQ(logCount("Blend instantiate: class 'Nobody' not found in path 'levels/crate.blend'"), 1u);
    // Only the two accepted instantiations log their three node ids; every refusal happens before
    // that log.
    EXPECT_EQ(logCount("instanceNodes=3 nodeIds=[crate, eye, lamp]"), 2u);
    // Refusals come back as null values, not runtime errors, so the error text stays empty.
    EXPECT_EQ(wren.errorsText(), "");
}

TEST_F(WrenHostTest, Instantiate_ManyInstancesAndReloadsKeepHandlesBoundedAndMeshesAlive)
{
    project.write("project/levels/crate.blend", BlendContentTest::gameSceneFile());
    writeProject({{"main.wren", R"wren(import "engine" for Resource, Scene
class Game {
    construct new() {}
    init() {
        _scene = Scene.new()
        for (i in 0...50) {
            // Instances whose root objects are dropped at once: their nodes stay in the scene.
            Resource.loadBlend("levels/crate.blend").instantiate("Crate", Scene.new())
            Resource.loadBlend("levels/crate.blend").instantiate("Crate", _scene)
        }
    }
    update(dt) {}
    draw() { _scene.draw() }
}
)wren"}});
    mountProject(false);
    // The kept-handle count after the first load is the baseline that every later reload must
    // match.
    size_t registeredAfterFirst = 0;
    for (int load = 0; load < 5; ++load)
    {
        ASSERT_TRUE(loadMain()) << wren.errorsText();
        for (int frame = 0; frame < 3; ++frame)
        {
            wren.draw();
            wren.update(0.1);
        }
        // Only the 50 instances in _scene are drawn. The 50 built into throwaway scenes add no
        // commands.
        EXPECT_EQ(wren.graphics.drawCommands.size(), 50u) << "one textured quad per instance in the scene";
        ASSERT_FALSE(wren.graphics.drawCommands.empty());
        // Six vertex-map entries, a textured quad, show the mesh the instance uses is still alive
        // after three frames and any reloads.
        EXPECT_EQ(wren.graphics.drawCommands[0].mesh->vertexMap.size(), 6u);
        if (load == 0)
            registeredAfterFirst = wren.handleLedger().keptCount();
        // Every reload must end with the same kept-handle count as the first, so instances and
        // reloads do not pile up handles.
        EXPECT_EQ(wren.handleLedger().keptCount(), registeredAfterFirst) << "load " << load;
    }
    // Five loads mean five new VMs, and each parses the file again.
    EXPECT_EQ(logCount("Blend loaded"), 5u);
}

TEST_F(WrenHostTest, BlendResultsMadeEveryFrame_GiveUpTheirConfigsMaps)
{
    writeProject({{"main.wren", R"wren(import "engine" for BlendResult
class Game {
    construct new() {}
    init() {}
    update(dt) {
        for (i in 0...200) BlendResult.new().configs["k"] = i
        System.gc()
    }
    draw() {}
}
)wren"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // Each frame makes 200 BlendResults and writes into their configs Maps. After ten frames
    // (2,000 Maps) at most 10 more kept handles are allowed.
    const size_t before = wren.handleLedger().keptCount();
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(wren.update(0.01)) << wren.errorsText();
    EXPECT_LE(wren.handleLedger().keptCount(), before + 10) << "each frame's 200 Maps are released once collected";
}

TEST_F(WrenHostTest, Instantiate_InstancesThrownAwayFreeTheirMeshes)
{
    project.write("project/levels/crate.blend", BlendContentTest::gameSceneFile());
    writeProject({{"main.wren", R"wren(import "engine" for Resource, Scene
class Game {
    construct new() {}
    init() { _level = Resource.loadBlend("levels/crate.blend") }
    update(dt) {
        for (i in 0...100) _level.instantiate("Crate", Scene.new())
        System.gc()
    }
    draw() {}
}
)wren"}});
    mountProject(false);
    ASSERT_TRUE(loadMain()) << wren.errorsText();
    // An empty sink stops the instances' log lines from reaching the terminal.
    Orvel::Logger::SetTerminalSink({}); // the instances log about 1,000 lines a frame
    // Five frames run before the baselines are taken, so the measured growth is that of later
    // frames, not of the first ones.
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_TRUE(wren.update(0.01)) << wren.errorsText();
    const size_t handles = wren.handleLedger().keptCount();
    // uordblks is the number of bytes malloc currently has in use.
    const size_t heap = mallinfo2().uordblks;
    for (int frame = 0; frame < 20; ++frame)
        ASSERT_TRUE(wren.update(0.01)) << wren.errorsText();
    EXPECT_LE(wren.handleLedger().keptCount(), handles + 10);
    if (heap != 0) // the sanitizers' allocator reports no heap figures
    {
        // 20 frames of 100 instances each make 2,000 instances. The heap may grow by less than 256
        // KiB over them, so their meshes must be freed.
        EXPECT_LT(mallinfo2().uordblks, heap + 256 * 1024) << "2,000 instances thrown away kept their meshes";
    }
}
