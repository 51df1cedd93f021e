// The mount over PhysicsFS with real folders and real zip packages built by the test.
#include "core/fs_mount.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Orvel3D;

namespace
{

const std::string BinaryContent("bin\0ary\x01\xff", 10);

class FsMountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project = dir.path("project");
        dir.write("project/game.toml", "[Game]\nname = \"Mounted\"\n");
        dir.write("project/main.wren", "class Game {}\n");
        dir.write("project/empty.txt", "");
        dir.write("project/data.bin", BinaryContent);
        dir.write("project/shaders/bin/basic.spv", "SPIRV");
        ASSERT_TRUE(fs.ensureInitialized());
    }

    void expectProjectReadable()
    {
        EXPECT_TRUE(FsMount::exists("game.toml"));
        EXPECT_TRUE(FsMount::exists("shaders/bin/basic.spv"));
        EXPECT_FALSE(FsMount::exists("missing.txt"));
        EXPECT_EQ(FsMount::readTextFile("game.toml"), "[Game]\nname = \"Mounted\"\n");
        EXPECT_EQ(FsMount::readTextFile("shaders/bin/basic.spv"), "SPIRV");
        EXPECT_EQ(FsMount::readTextFile("data.bin"), BinaryContent) << "NUL bytes are kept";
        const std::vector<std::uint8_t> bytes = FsMount::readBytesFile("data.bin");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), BinaryContent);
    }

    HostTest::TempDir dir;
    std::string project;
    FsMount fs;
};

TEST_F(FsMountTest, FolderProject_ReadsFilesByRelativeName)
{
    ASSERT_TRUE(fs.mount(project));
    expectProjectReadable();
}

TEST_F(FsMountTest, ZipAndOrvPackages_ReadLikeFolders)
{
    const std::string zip = dir.path("game.zip");
    ASSERT_TRUE(HostTest::zipFolder(project, zip));
    const std::string orv = dir.path("game.orv");
    std::filesystem::copy_file(zip, orv);
    for (const std::string& package : {zip, orv})
    {
        SCOPED_TRACE(package);
        ASSERT_TRUE(fs.mount(package));
        expectProjectReadable();
        fs.unmount(package);
        EXPECT_FALSE(FsMount::exists("game.toml")) << "unmounted";
    }
}

TEST_F(FsMountTest, Readers_EmptyMissingAndNullAllGiveEmpty)
{
    ASSERT_TRUE(fs.mount(project));
    const char* names[] = {"empty.txt", "missing.txt", nullptr, "", "shaders"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(FsMount::readTextFile(name), "");
        EXPECT_TRUE(FsMount::readBytesFile(name).empty());
    }
    EXPECT_FALSE(FsMount::exists(nullptr));
}

TEST_F(FsMountTest, Mount_EmptyPathFailsSilentlyAndMissingPathIsLogged)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(fs.mount(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const std::string missing = dir.path("no-such-project");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(fs.mount(missing));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[ERROR] [fs_mount.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find("PhysFS mount failed for '" + missing + "': "), std::string::npos) << log;
}

TEST_F(FsMountTest, BrokenArchives_AreRefusedOrReadEmptyNeverCrash)
{
    const std::string zip = dir.path("game.zip");
    ASSERT_TRUE(HostTest::zipFolder(project, zip));
    const std::string bytes = HostTest::TempDir::readAll(zip);
    const std::string garbage = dir.write("garbage.zip", std::string(4096, '\x5a'));
    const std::string truncated = dir.write("truncated.zip", bytes.substr(0, bytes.size() / 2));
    std::string corrupted = bytes;
    for (size_t i = 30; i < corrupted.size() / 2; i += 7)
        corrupted[i] = static_cast<char>(corrupted[i] ^ 0x5a);
    const std::string flipped = dir.write("corrupted.zip", corrupted);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(fs.mount(garbage));
    EXPECT_FALSE(fs.mount(truncated)) << "no central directory";
    if (fs.mount(flipped))
    {
        // The directory survived; the damaged entries must read as empty or intact, never as garbage lengths.
        for (const char* name : {"game.toml", "main.wren", "data.bin", "shaders/bin/basic.spv"})
        {
            const std::string text = FsMount::readTextFile(name);
            EXPECT_LE(text.size(), bytes.size()) << name;
        }
        fs.unmount(flipped);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(FsMountTest, ShutdownDropsMountsAndReadersStaySilent)
{
    ASSERT_TRUE(fs.mount(project));
    fs.shutdown();
    fs.shutdown();
    EXPECT_FALSE(FsMount::exists("game.toml"));
    EXPECT_EQ(FsMount::readTextFile("game.toml"), "");
    EXPECT_TRUE(FsMount::readBytesFile("game.toml").empty());
    ASSERT_TRUE(fs.ensureInitialized());
    EXPECT_FALSE(FsMount::exists("game.toml")) << "a new session starts without mounts";
}

} // namespace
