// The environment switches of the loader's diagnostics and the texts they write: the ID report, the
// structure dump with the parsed-result summary, and the raw block dump.
#include "blend_test_writer.h"

#include "blend/blend_loader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

using namespace BlendTest;
namespace fs = std::filesystem;

const char* const kSwitches[] = {"ORVEL3D_BLEND_DEBUG", "ORVEL3D_BLEND_DEBUG_ID", "ORVEL3D_BLEND_DUMP",
                                 "ORVEL3D_BLEND_DUMP_RAW_BLOCKS"};

// Clears every switch before a test and after it, and gives the test a private temporary folder.
class BlendDiagnostics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kSwitches)
            unsetenv(name);
        dir = fs::temp_directory_path() / ("orvel_blend_diag_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        for (const char* name : kSwitches)
            unsetenv(name);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Loads `bytes` and returns what went to standard error.
    static std::string loadCapturingStderr(const std::string& bytes)
    {
        ::testing::internal::CaptureStderr();
        const auto result = Orvel3D::LoadBlendFromMemory(bytes.data(), bytes.size());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.ok) << result.error;
        return err;
    }

    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    const Catalogue cat = blenderLikeCatalogue();
    const std::string scene = smallScene(cat).bytes();
};

TEST_F(BlendDiagnostics, SilentWithoutSwitchesOrWithDebugZero)
{
    EXPECT_EQ(loadCapturingStderr(scene), "");
    setenv("ORVEL3D_BLEND_DEBUG", "0", 1);
    EXPECT_EQ(loadCapturingStderr(scene), "");
    setenv("ORVEL3D_BLEND_DEBUG", "", 1);
    EXPECT_EQ(loadCapturingStderr(scene), "");
}

TEST_F(BlendDiagnostics, PerNodeLinesCarryNoControlCharacters)
{
    // An "OB" block of bare ID records is listed among the ID blocks, with its code's two zero bytes.
    File file = smallScene(cat);
    file.blocks.insert(file.blocks.begin(),
                       Block{"OB", cat.structIndex("ID"), 0x7f5000001000ull, 1, element(cat, "ID"), false, 0});
    setenv("ORVEL3D_BLEND_DEBUG", "1", 1);
    const std::string err = loadCapturingStderr(file.bytes());
    EXPECT_NE(err.find("idBlock[0] bi=0 code=OB?? "), std::string::npos) << err;
    for (char c : err)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << static_cast<int>(c);
}

TEST_F(BlendDiagnostics, DumpToFileHoldsStructureDumpAndSummary)
{
    const fs::path path = dir / "dump.txt";
    setenv("ORVEL3D_BLEND_DUMP", path.c_str(), 1);
    EXPECT_EQ(loadCapturingStderr(scene), "");
    const std::string dump = readFile(path);
    const std::string expectedStart = "=== Orvel3D blend_load structure dump ===\n"
                                      "ptr_size=8 idSize=336 idPropsOff=312 idPropsOff2=320\n"
                                      "structId=" +
                                      std::to_string(cat.structIndex("ID")) +
                                      " structIdProp=" + std::to_string(cat.structIndex("IDProperty")) +
                                      "\n"
                                      "idOffsetInObject=0 objectIdIsPointer=0 (Object.id embedded=0, pointer=1)\n"
                                      "ID struct fields (name @ offset): *next@0 *prev@8 *newid@16 *lib@24 "
                                      "*asset_data@32 name[258]@40 flag@298 tag@300 us@304 icon_id@308 "
                                      "*properties@312 *system_properties@320 *_pad1@328 \n"
                                      "IDProperty struct fields (name @ offset): *next@0 *prev@8 type@16 subtype@17 "
                                      "flag@18 name[64]@20 _pad0[4]@84 data@88 len@120 totallen@124 *ui_data@128 \n"
                                      "Blocks: DATA=1 DNA1=1 ENDB=1 OB=2 \n"
                                      "--- per-node (objects then collections) ---\n";
    EXPECT_EQ(dump.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(dump.find("--- parsed result ---\ngameConfigPath=\nclassNames: \nnodes ("), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 10), "meshes: 0\n"); // complete: the file was closed by the load
}

TEST_F(BlendDiagnostics, DumpOneOrStderrWritesToStandardError)
{
    for (const char* value : {"1", "stderr"})
    {
        SCOPED_TRACE(value);
        setenv("ORVEL3D_BLEND_DUMP", value, 1);
        const std::string err = loadCapturingStderr(scene);
        EXPECT_EQ(err.rfind("=== Orvel3D blend_load structure dump ===\n", 0), 0u);
        EXPECT_NE(err.find("--- parsed result ---"), std::string::npos);
    }
}

TEST_F(BlendDiagnostics, DebugWinsOverDumpPath)
{
    const fs::path path = dir / "never.txt";
    setenv("ORVEL3D_BLEND_DUMP", path.c_str(), 1);
    setenv("ORVEL3D_BLEND_DEBUG", "yes", 1);
    const std::string err = loadCapturingStderr(scene);
    EXPECT_NE(err.find("=== Orvel3D blend_load structure dump ==="), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(BlendDiagnostics, UnopenableDumpFileIsIgnored)
{
    setenv("ORVEL3D_BLEND_DUMP", (dir / "missing" / "dump.txt").c_str(), 1);
    EXPECT_EQ(loadCapturingStderr(scene), "");
}

TEST_F(BlendDiagnostics, EmptyDebugIdStillWritesIdReport)
{
    setenv("ORVEL3D_BLEND_DEBUG_ID", "", 1);
    const std::string err = loadCapturingStderr(scene);
    EXPECT_EQ(err, "[blend_load] ID struct fields: *next *prev *newid *lib *asset_data name[258] flag tag us icon_id "
                   "*properties *system_properties *_pad1\n"
                   "[blend_load] idPropsIdx=10 idPropsOff=312 idPropsIdx2=11 idPropsOff2=320\n"
                   "[blend_load] IDProperty struct fields: *next *prev type subtype flag name[64] _pad0[4] data len "
                   "totallen *ui_data\n");
}

TEST_F(BlendDiagnostics, ControlCharactersInNamesAreReplaced)
{
    Catalogue evil = blenderLikeCatalogue();
    evil.addStruct("Evil", {{"int", "\x1b[2Jclear"}});
    evil.names[evil.structs[evil.structIndex("ID")].fields[12].second] = "*pad\x07";
    File file = smallScene(evil);
    setenv("ORVEL3D_BLEND_DEBUG", "1", 1);
    setenv("ORVEL3D_BLEND_DEBUG_ID", "1", 1);
    const std::string err = loadCapturingStderr(file.bytes());
    EXPECT_EQ(err.find('\x07'), std::string::npos);
    EXPECT_NE(err.find("*pad?@328"), std::string::npos);
    EXPECT_NE(err.find(" *pad?\n"), std::string::npos);
}

// A file with the blocks whose dumps differ: a 17-byte raw block, a 40-element struct block, a
// 40-element IDProperty block, a raw block holding a name, and an object.
File rawDumpScene(const Catalogue& cat)
{
    File file = smallScene(cat);
    file.blocks.insert(file.blocks.begin(), Block{"DATA", 0, 0x100, 1, std::string("0123456789abcdefg")});
    file.blocks.insert(file.blocks.begin(),
                       Block{"DATA", cat.structIndex("ListBase"), 0x200, 40, element(cat, "ListBase", 40)});
    std::string props = element(cat, "IDProperty", 40);
    putText(props, cat.offsetOf("IDProperty", "name[64]"), "my\x01prop");
    file.blocks.insert(file.blocks.begin(), Block{"DATA", cat.structIndex("IDProperty"), 0x300, 40, props});
    return file;
}

TEST_F(BlendDiagnostics, RawBlockDumpOneWritesBlendDumpTxt)
{
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    setenv("ORVEL3D_BLEND_DUMP_RAW_BLOCKS", "1", 1);
    const std::string err = loadCapturingStderr(rawDumpScene(cat).bytes());
    fs::current_path(cwd);
    EXPECT_EQ(err, "");
    const std::string dump = readFile(dir / "blend_dump.txt");
    EXPECT_EQ(dump.rfind("=== Orvel3D blend_load raw block bodies (8 blocks) ===\n", 0), 0u);
    EXPECT_EQ(dump.substr(dump.size() - 29), "=== end raw block bodies ===\n");
    EXPECT_NE(dump.find("--- block 2: code=DATA lenBody=17 memAddr=0x100 sdnaIndex=0 count=1 ---\n"
                        "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66\n"
                        "67 \n"
                        "  [decoded struct raw_data, size=0, count=1]\n\n"
                        "--- block 3"),
              std::string::npos)
        << dump.substr(dump.find("lenBody=17"), 300);
    EXPECT_NE(dump.find("    [4]\n      void *first = 0x0\n      void *last = 0x0\n    ... (35 more instances)\n"),
              std::string::npos);
    EXPECT_NE(dump.find("    [24]\n"), std::string::npos);
    EXPECT_EQ(dump.find("    [25]\n"), std::string::npos);
    EXPECT_NE(dump.find("    ... (15 more instances)\n"), std::string::npos);
    EXPECT_NE(dump.find("  [c string: \"hello\"]\n"), std::string::npos);
    EXPECT_NE(dump.find("      char name[64] = 0x6d (109) 'm'  \"my.prop\"\n"), std::string::npos);
    EXPECT_NE(dump.find("      short flag = 0\n"), std::string::npos);
    EXPECT_NE(dump.find("      float loc[3] = 0\n"), std::string::npos);
    EXPECT_NE(dump.find("      ID id = (336 bytes)\n"), std::string::npos);
}

TEST_F(BlendDiagnostics, RawBlockDumpToStderrOrPath)
{
    setenv("ORVEL3D_BLEND_DUMP_RAW_BLOCKS", "stderr", 1);
    EXPECT_EQ(loadCapturingStderr(scene).rfind("=== Orvel3D blend_load raw block bodies (5 blocks) ===\n", 0), 0u);
    const fs::path path = dir / "raw.txt";
    setenv("ORVEL3D_BLEND_DUMP_RAW_BLOCKS", path.c_str(), 1);
    EXPECT_EQ(loadCapturingStderr(scene), "");
    EXPECT_EQ(readFile(path).rfind("=== Orvel3D blend_load raw block bodies (5 blocks) ===\n", 0), 0u);
}

} // namespace
