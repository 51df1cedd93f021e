// engine.toml and game.toml readers: lenient typed lookup, every default, broken documents.
#include "core/engine_config.h"
#include "core/game_config.h"
#include "core/toml_document.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace Orvel3D;

namespace
{

// Checks every field of EngineConfigToml against its default, for the tests where a document must
// be read as if it set nothing.
void expectEngineDefaults(const EngineConfigToml& c)
{
    EXPECT_EQ(c.name, "Orvel3D");
    EXPECT_EQ(c.version, "0.1.0");
    EXPECT_TRUE(c.hotReload);
    EXPECT_TRUE(c.fileDrop);
    EXPECT_TRUE(c.terminal);
    EXPECT_EQ(c.startup, "");
    EXPECT_EQ(c.width, 800);
    EXPECT_EQ(c.height, 800);
    EXPECT_FALSE(c.resizable);
    EXPECT_FALSE(c.borderless);
    EXPECT_FALSE(c.fullscreen);
    EXPECT_FALSE(c.maximized);
    EXPECT_FALSE(c.minimized);
    EXPECT_EQ(c.designWidth, 0);
    EXPECT_EQ(c.designHeight, 0);
    EXPECT_EQ(c.scaleMode, ScaleMode::Stretch);
}

// The std::string built from this with sizeof - 1 drops only the terminator and keeps the NUL
// inside the name's value.
constexpr char NulDocument[] = "[engine]\nname = \"nul\0byte\"\n";

TEST(ParseEngineToml, DefaultsForEmptyBrokenOrTablelessDocuments)
{
    // Each document must leave every engine default: the table name is case-sensitive, a repeated
    // [engine] header or a non-table engine key counts as no table, and without an engine table
    // the Window table is ignored too.
    const std::vector<std::string> documents = {
        "",
        "this is = = not toml [",
        "[Window]\nwidth = 1024\nresizable = true\n", // no engine table: Window is not read either
        "engine = 5\n[Window]\nwidth = 1024\n",       // engine is not a table
        "[Engine]\nname = \"Case matters\"\n",
        "[engine]\nname = \"x\"\n[engine]\nname = \"duplicate table\"\n",
        std::string(NulDocument, sizeof(NulDocument) - 1),
    };
    for (const std::string& text : documents)
    {
        SCOPED_TRACE(text);
        expectEngineDefaults(ParseEngineToml(text));
    }
}

// Every key set to a non-default value, checking that each snake_case key reaches its field and
// that "letterbox" selects ScaleMode::Letterbox.
TEST(ParseEngineToml, ReadsEveryKey)
{
    const EngineConfigToml c = ParseEngineToml(R"(
[engine]
name = "My Engine"
version = "2.5"
hot_reload = false
file_drop = false
terminal = false
startup = "games/demo"

[Window]
width = 1280
height = 720
resizable = true
borderless = true
fullscreen = true
maximized = true
minimized = true
design_width = 640
design_height = 360
scale_mode = "letterbox"
)");
    EXPECT_EQ(c.name, "My Engine");
    EXPECT_EQ(c.version, "2.5");
    EXPECT_FALSE(c.hotReload);
    EXPECT_FALSE(c.fileDrop);
    EXPECT_FALSE(c.terminal);
    EXPECT_EQ(c.startup, "games/demo");
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 720);
    EXPECT_TRUE(c.resizable);
    EXPECT_TRUE(c.borderless);
    EXPECT_TRUE(c.fullscreen);
    EXPECT_TRUE(c.maximized);
    EXPECT_TRUE(c.minimized);
    EXPECT_EQ(c.designWidth, 640);
    EXPECT_EQ(c.designHeight, 360);
    EXPECT_EQ(c.scaleMode, ScaleMode::Letterbox);
}

TEST(ParseEngineToml, LenientConversionsAndWrongTypesKeepDefaults)
{
    // One row puts a single line into the engine table and one into the Window table; the expected
    // fields show which conversions are accepted and which keep the default.
    struct Case
    {
        const char* engineLine;
        const char* windowLine;
        bool hotReload;
        bool terminal;
        int width;
        ScaleMode scaleMode;
        std::string name;
    };
    // An integer 0 reads as false, but 2, a string or a float keep a bool's default. A float with
    // no fraction becomes an int (1024.0 gives 1024), while 1024.5, nan, inf and anything outside
    // int32 keep 800. true gives width 1, and INT32_MIN is kept. scale_mode matches text without
    // case, and other text or numbers keep Stretch.
    const Case cases[] = {
        {"hot_reload = 0", "", false, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"terminal = 2", "", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"terminal = \"no\"", "", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"terminal = 0.0", "", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"name = 42", "", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = 1024.0", true, true, 1024, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = 1024.5", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = true", true, true, 1, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = 3000000000", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = -2147483648", true, true, -2147483647 - 1, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = 2147483648.0", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = nan", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = inf", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "width = \"1024\"", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "scale_mode = 3", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
        {"", "scale_mode = \"LetterBox\"", true, true, 800, ScaleMode::Letterbox, "Orvel3D"},
        {"", "scale_mode = \"anything goes\"", true, true, 800, ScaleMode::Stretch, "Orvel3D"},
    };
    for (const Case& c : cases)
    {
        // Every row gets height = 600 after its own line, so each row also shows that one unusable
        // key does not stop the keys after it.
        const std::string text =
            std::string("[engine]\n") + c.engineLine + "\n[Window]\n" + c.windowLine + "\nheight = 600\n";
        SCOPED_TRACE(text);
        const EngineConfigToml config = ParseEngineToml(text);
        EXPECT_EQ(config.hotReload, c.hotReload);
        EXPECT_EQ(config.terminal, c.terminal);
        EXPECT_EQ(config.width, c.width);
        EXPECT_EQ(config.scaleMode, c.scaleMode);
        EXPECT_EQ(config.name, c.name);
        EXPECT_EQ(config.height, 600) << "a bad key leaves the others readable";
    }
}

// An engine config whose terminal flag and window block differ from the defaults, so the game
// tests can tell a value inherited from the engine from a default or a game's own value.
EngineConfigToml customEngine()
{
    EngineConfigToml engine;
    engine.terminal = false;
    engine.width = 1024;
    engine.height = 768;
    engine.resizable = true;
    engine.designWidth = 320;
    engine.designHeight = 240;
    engine.scaleMode = ScaleMode::Integer;
    return engine;
}

TEST(ParseGameToml, DefaultsAndTheEnginesWindowBlock)
{
    // With no engine, the game's defaults include an 800-wide Stretch window, and physics stays
    // absent without a Physics table.
    const GameConfigToml plain = ParseGameToml("", nullptr);
    EXPECT_EQ(plain.name, "Untitled");
    EXPECT_EQ(plain.version, "0.0.1");
    EXPECT_EQ(plain.description, "");
    EXPECT_TRUE(plain.terminal);
    EXPECT_EQ(plain.width, 800);
    EXPECT_EQ(plain.scaleMode, ScaleMode::Stretch);
    EXPECT_FALSE(plain.physics.has_value());

    const EngineConfigToml engine = customEngine();
    // A document that does not parse, or one with no Game table, takes the engine's whole window
    // block: width = 5 is ignored, and the Physics table is not read either.
    for (const char* text : {"not [ toml", "[Window]\nwidth = 5\n[Physics]\ntag_layers = [\"a\"]\n"})
    {
        SCOPED_TRACE(text);
        const GameConfigToml c = ParseGameToml(text, &engine);
        EXPECT_EQ(c.width, 1024);
        EXPECT_EQ(c.height, 768);
        EXPECT_TRUE(c.resizable);
        EXPECT_EQ(c.designWidth, 320);
        EXPECT_EQ(c.scaleMode, ScaleMode::Integer);
        EXPECT_TRUE(c.terminal) << "without a Game table terminal stays true, whatever the engine says";
        EXPECT_FALSE(c.physics.has_value());
    }
}

TEST(ParseGameToml, TerminalFollowsTheEngineOnlyWhenTheKeyIsMissing)
{
    // The game's terminal flag comes from the engine only when the Game table exists and has no
    // terminal key. A value that is not a usable bool ("yes") still counts as present and keeps
    // true, while 0 reads as false.
    const EngineConfigToml engine = customEngine(); // terminal = false
    struct Case
    {
        const char* gameTable;
        const EngineConfigToml* engine;
        bool terminal;
    };
    const Case cases[] = {
        {"[Game]\nname = \"g\"\n", &engine, false},      {"[Game]\nname = \"g\"\n", nullptr, true},
        {"[Game]\nterminal = \"yes\"\n", &engine, true}, {"[Game]\nterminal = 0\n", nullptr, false},
        {"[Game]\nterminal = true\n", &engine, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gameTable);
        EXPECT_EQ(ParseGameToml(c.gameTable, c.engine).terminal, c.terminal);
    }
}

TEST(ParseGameToml, WindowKeysOverrideTheEngineOneByOne)
{
    const EngineConfigToml engine = customEngine();
    // Window keys are taken one at a time over the engine's block: the unusable "tall" and the
    // absent resizable keep the engine's values, and borderless = 1 reads as true.
    const GameConfigToml c = ParseGameToml(R"(
[Game]
name = "Demo"
version = "1.2.3"
description = "A demo"
[Window]
width = 1280
height = "tall"
borderless = 1
scale_mode = "letterbox"
)",
                                           &engine);
    EXPECT_EQ(c.name, "Demo");
    EXPECT_EQ(c.version, "1.2.3");
    EXPECT_EQ(c.description, "A demo");
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 768) << "unusable value keeps the engine's";
    EXPECT_TRUE(c.borderless);
    EXPECT_TRUE(c.resizable) << "absent key keeps the engine's";
    EXPECT_EQ(c.designWidth, 320);
    EXPECT_EQ(c.scaleMode, ScaleMode::Letterbox);
}

// A size that cannot be made takes the engine's size (or 800 x 800 when the engine's cannot be made either);
// the rest of the game's window block stays the game's.
TEST(ReplaceWindowSize, OnlyTheSizeOfAnUncreatableWindowChanges)
{
    const GameConfigToml game = ParseGameToml(R"(
[Game]
name = "Tiny"
[Window]
width = 20000
height = 200
resizable = true
borderless = true
fullscreen = true
design_width = 320
design_height = 200
scale_mode = "letterbox"
)",
                                              nullptr);
    // A width of 20000 cannot be created, so only its size is to be replaced.
    EXPECT_FALSE(HasCreatableWindowSize(game));
    struct Case
    {
        std::int32_t engineWidth, engineHeight, width, height;
    };
    // Rows: the engine's 1024 x 768 is used when it can be made; an engine width of 0 or a height
    // past MaxWindowSide falls back to 800 x 800.
    const Case cases[] = {{1024, 768, 1024, 768}, {0, 768, 800, 800}, {1024, MaxWindowSide + 1, 800, 800}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.engineWidth << " x " << c.engineHeight);
        EngineConfigToml engine;
        engine.width = c.engineWidth;
        engine.height = c.engineHeight;
        engine.scaleMode = ScaleMode::Integer;
        // A fresh copy per row, so each replacement starts from the same game config.
        GameConfigToml replaced = game;
        ReplaceWindowSize(replaced, engine);
        EXPECT_EQ(replaced.width, c.width);
        EXPECT_EQ(replaced.height, c.height);
        EXPECT_TRUE(HasCreatableWindowSize(replaced));
        EXPECT_TRUE(replaced.resizable && replaced.borderless && replaced.fullscreen);
        EXPECT_EQ(replaced.designWidth, 320);
        EXPECT_EQ(replaced.designHeight, 200);
        EXPECT_EQ(replaced.scaleMode, ScaleMode::Letterbox);
        EXPECT_EQ(replaced.name, "Tiny");
    }
    WindowSettings edge;
    // 1 x MaxWindowSide is the largest creatable shape checked, and a zero or negative side cannot
    // be created.
    for (auto [w, h, ok] : {std::tuple{1, MaxWindowSide, true}, {0, 1, false}, {1, -1, false}})
    {
        edge.width = w;
        edge.height = h;
        EXPECT_EQ(HasCreatableWindowSize(edge), ok) << w << " x " << h;
    }
}

TEST(ParseGameToml, PhysicsLayersSkipWhatDoesNotFit)
{
    // tag_layers keeps only its strings, and a collision_layers that is not a list leaves the list
    // empty. From the matrix's five entries only three pairs are expected.
    const GameConfigToml c = ParseGameToml(R"(
[Game]
name = "p"
[Physics]
tag_layers = ["a", 1, "b"]
collision_layers = "not a list"
collision_matrix = [[0, 1], [2], "x", [1, 2.5, 7], [4294967297, -1]]
)",
                                           nullptr);
    ASSERT_TRUE(c.physics.has_value());
    EXPECT_EQ(c.physics->tagLayers, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(c.physics->collisionLayers.empty());
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{0, 1}, {1, 0}, {1, -1}};
    EXPECT_EQ(c.physics->collisionMatrix, expected);

    // An empty Physics table still makes physics present, unlike a missing table.
    const GameConfigToml empty = ParseGameToml("[Game]\n[Physics]\n", nullptr);
    ASSERT_TRUE(empty.physics.has_value());
    EXPECT_TRUE(empty.physics->tagLayers.empty());
    EXPECT_TRUE(empty.physics->collisionLayers.empty());
    EXPECT_TRUE(empty.physics->collisionMatrix.empty());
}

TEST(ParseGameToml, DeeplyNestedOrHugeDocumentsDoNotCrash)
{
    // 5000 nested arrays as the name's value must be survived, and, not being a string, keep the
    // name "Untitled"; 20000 keys before name must not hide it.
    const std::string nested = "[Game]\nname = " + std::string(5000, '[') + std::string(5000, ']') + "\n";
    EXPECT_EQ(ParseGameToml(nested, nullptr).name, "Untitled");
    std::string many = "[Game]\n";
    for (int i = 0; i < 20000; ++i)
        many += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    many += "name = \"big\"\n";
    EXPECT_EQ(ParseGameToml(many, nullptr).name, "big");
}

TEST(ParseToml, SyntaxErrorGivesDefaultsAndTheParsersMessageWithItsPosition)
{
    struct Case
    {
        const char* text;
        const char* position;
    };
    // Each document breaks TOML syntax. Both parsers must return their defaults and report the
    // same message, which starts with the parser's line and column.
    const Case cases[] = {
        {"[engine]\nname = \"ok\"\nthis is = = not toml\n", "line 3, column "},
        {"[Game\nname = \"x\"\n", "line 1, column "},
        {"garbage", "line 1, column "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string engineError;
        expectEngineDefaults(ParseEngineToml(c.text, &engineError));
        // rfind at position 0 tests that the message starts with the expected position text.
        EXPECT_EQ(engineError.rfind(c.position, 0), 0u) << engineError;
        EXPECT_GT(engineError.size(), std::string(c.position).size() + 3) << "the parser's description follows";

        std::string gameError;
        const GameConfigToml game = ParseGameToml(c.text, nullptr, &gameError);
        EXPECT_EQ(game.name, "Untitled");
        EXPECT_EQ(gameError, engineError);
    }
    // The error string is written only on failure, and a null error pointer is accepted when the
    // document parses.
    std::string none = "untouched";
    ParseEngineToml("[engine]\nname = \"fine\"\n", &none);
    EXPECT_EQ(none, "untouched") << "a document that parses reports nothing";
    EXPECT_EQ(ParseGameToml("[Game]\nname = \"fine\"\n", nullptr, nullptr).name, "fine");
}

// Guards of the one TOML reader, seen through both settings files: a key of many dotted parts (which would
// exhaust the parser's stack), a header of as many parts, and a document past the size cap.
TEST(ParseToml, HostileDocumentsAreRefusedWithTheReason)
{
    // 200000 dotted parts in one key and then in one header, plus a description of
    // MaxTomlFileBytes bytes that pushes the whole document past the size cap.
    std::string dotted = "[Game]\nname = \"x\"\n";
    for (int i = 0; i < 200000; ++i)
        dotted += "a.";
    dotted += "a = 1\n";
    std::string header = "[Game]\nname = \"x\"\n[";
    for (int i = 0; i < 200000; ++i)
        header += "t.";
    header += "t]\n";
    std::string huge = "[Game]\nname = \"x\"\ndescription = \"" + std::string(MaxTomlFileBytes, 'd') + "\"\n";
    struct Case
    {
        const std::string* text;
        const char* reason;
    };
    const Case cases[] = {
        {&dotted, "a line names more than 128 key parts"},
        {&header, "a line names more than 128 key parts"},
        {&huge, "more than the limit of 2097152 bytes"},
    };
    for (const Case& c : cases)
    {
        std::string gameError;
        // Each refused document leaves the game name at its default and reports a reason
        // mentioning the limit. The engine parser must refuse it the same way.
        EXPECT_EQ(ParseGameToml(*c.text, nullptr, &gameError).name, "Untitled");
        EXPECT_NE(gameError.find(c.reason), std::string::npos) << gameError;
        std::string engineError;
        expectEngineDefaults(ParseEngineToml(*c.text, &engineError));
        EXPECT_NE(engineError.find(c.reason), std::string::npos) << engineError;
    }
    // At the bound itself the document is read.
    std::string parts = "[Game]\nname = \"x\"\n";
    for (int i = 0; i < MaxTomlKeyPartsPerLine; ++i)
        parts += "a.";
    parts += "a = 1\n";
    std::string error;
    // ParseTomlDocument is called directly here and must return a document at this bound, and the
    // game parser must still read the name placed before the long key.
    EXPECT_TRUE(ParseTomlDocument(parts, &error).has_value()) << error;
    EXPECT_EQ(ParseGameToml(parts, nullptr).name, "x");
}

// A name that becomes the window title, and its two neighbours, are cut to a sane length at a UTF-8 character
// boundary; each cut is reported back for the caller to warn about, and the other keys are read as usual.
TEST(ParseToml, LongNamesAreCutAtACharacterBoundaryWithAWarning)
{
    // "é" is two bytes: 1 + 2k bytes never ends on a character boundary at an even limit.
    const std::string accented = "x" + [] {
        std::string text;
        for (int i = 0; i < 5000; ++i)
            text += "\xC3\xA9";
        return text;
    }();
    // A 10001-byte name, a 100-byte version and a 100000-byte description precede terminal =
    // false, which must still be read after the cuts.
    const std::string text = "[Game]\nname = \"" + accented + "\"\nversion = \"" + std::string(100, '9') +
                             "\"\ndescription = \"" + std::string(100000, 'd') +
                             "\"\nterminal = false\n";
    std::vector<std::string> warnings;
    const GameConfigToml game = ParseGameToml(text, nullptr, nullptr, &warnings);
    // Byte 255 (the 256th) is the first byte of an "é" pair, since "x" takes byte 0 and the pairs
    // start at odd offsets. Cutting at 256 would split that character, so the name is cut to 255
    // bytes.
    EXPECT_EQ(game.name.size(), MaxConfigNameBytes - 1);
    EXPECT_EQ(game.name, accented.substr(0, MaxConfigNameBytes - 1));
    // The version holds only ASCII digits, so it is cut exactly at MaxConfigVersionBytes.
    EXPECT_EQ(game.version, std::string(MaxConfigVersionBytes, '9'));
    EXPECT_EQ(game.description.size(), MaxConfigDescriptionBytes);
    EXPECT_FALSE(game.terminal);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "game.toml: Game.name is 10001 bytes long; cut to 255 bytes");
    EXPECT_EQ(warnings[1].rfind("game.toml: Game.version is 100 bytes long", 0), 0u) << warnings[1];
    EXPECT_EQ(warnings[2].rfind("game.toml: Game.description is ", 0), 0u) << warnings[2];

    warnings.clear();
    // A 1000-byte ASCII engine name is cut to exactly MaxConfigNameBytes, and the warning says 256
    // bytes under the engine.toml prefix.
    const EngineConfigToml engine =
        ParseEngineToml("[engine]\nname = \"" + std::string(1000, 'n') + "\"\n", nullptr, &warnings);
    EXPECT_EQ(engine.name, std::string(MaxConfigNameBytes, 'n'));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "engine.toml: engine.name is 1000 bytes long; cut to 256 bytes");

    warnings.clear();
    // A name of exactly MaxConfigNameBytes is kept whole and raises no warning.
    EXPECT_EQ(ParseGameToml("[Game]\nname = \"" + std::string(MaxConfigNameBytes, 'n') + "\"\n", nullptr, nullptr,
                            &warnings)
                  .name.size(),
              MaxConfigNameBytes);
    EXPECT_TRUE(warnings.empty()) << "a name of exactly the maximum stays whole";
}

} // namespace
