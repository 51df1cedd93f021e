// The mount over PhysicsFS with real folders and real zip packages built by the test.
#include "core/fs_mount.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

using namespace Orvel3D;

namespace
{

// The explicit length keeps the embedded NUL instead of stopping at it; 10 covers the literal's
// nine characters plus its terminating NUL.
const std::string BinaryContent("bin\0ary\x01\xff", 10);

// Writes `value` little-endian into four bytes that must already exist from `at`: 0x01020304
// becomes 04 03 02 01.
void putLe32(std::string& bytes, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Makes the zip `bytes` claim `claimed` uncompressed bytes for the entry `name`, in its local header and in the
// central directory alike, as a hostile archive would. Returns false when the entry is not found.
bool claimLength(std::string& bytes, const std::string& name, std::uint32_t claimed)
{
    // Success needs exactly two matches, one local header and one central-directory entry naming
    // the file.
    int patched = 0;
    // The scan stops 46 bytes short of the end, so every offset read or written below stays inside
    // the string.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at)
    {
        const bool local = bytes.compare(at, 4, "PK\x03\x04") == 0;
        const bool central = bytes.compare(at, 4, "PK\x01\x02") == 0;
        // In the zip format a local header's name follows 30 fixed bytes and a central entry's
        // follows 46; the uncompressed size sits at offset 22 and 24 respectively.
        const size_t nameAt = local ? at + 30 : at + 46;
        if ((!local && !central) || bytes.compare(nameAt, name.size(), name) != 0)
            continue;
        putLe32(bytes, local ? at + 22 : at + 24, claimed);
        ++patched;
    }
    return patched == 2;
}

// The process's peak resident size so far, in KiB.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is a high-water mark, so a difference between two readings shows growth only when
    // a new peak was reached.
    return usage.ru_maxrss;
}

// Each test gets a fresh temp folder holding the project and an initialized session; the FsMount
// readers are static and act on whatever the session has mounted.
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

    // Shared by the folder test and both package tests, so all three mounts must give identical
    // names, text and bytes.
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

TEST_F(FsMountTest, EverySpellingOfANameReadsTheOneFileAndDotDotNeverResolves)
{
    ASSERT_TRUE(fs.mount(project));
    struct Case
    {
        const char* name;
        std::optional<std::string> normalized;
    };
    // Leading "./" or "/", doubled slashes and "." segments are dropped; any ".." segment, even
    // one landing back inside, and any backslash make the name invalid, and invalid names read as
    // missing.
    const Case cases[] = {
        {"shaders/bin/basic.spv", "shaders/bin/basic.spv"},
        {"./shaders/bin/basic.spv", "shaders/bin/basic.spv"},
        {"/shaders/bin/basic.spv", "shaders/bin/basic.spv"},
        {"//shaders//./bin/basic.spv", "shaders/bin/basic.spv"},
        {"shaders/bin/../bin/basic.spv", std::nullopt},
        {"../project/shaders/bin/basic.spv", std::nullopt},
        {"shaders\\bin\\basic.spv", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormalizeProjectPath(c.name), c.normalized);
        const bool readable = c.normalized.has_value();
        EXPECT_EQ(FsMount::readTextFile(c.name), readable ? "SPIRV" : "");
        EXPECT_EQ(FsMount::exists(c.name), readable);
        // 5 is the length of "SPIRV"; -1 marks a name that cannot be read.
        EXPECT_EQ(FsMount::sizeOf(c.name), readable ? 5 : -1);
    }
    // The string_view with length 3 is needed to pass the embedded NUL, which makes the name
    // invalid.
    EXPECT_EQ(NormalizeProjectPath(std::string_view("a\0b", 3)), std::nullopt);
    EXPECT_EQ(NormalizeProjectPath("./"), "") << "the root";
}

TEST_F(FsMountTest, ZipAndOrvPackages_ReadLikeFolders)
{
    const std::string zip = dir.path("game.zip");
    ASSERT_TRUE(HostTest::zipFolder(project, zip));
    const std::string orv = dir.path("game.orv");
    // The .orv copy holds the same zip bytes, so both file names must mount as archives.
    std::filesystem::copy_file(zip, orv);
    for (const std::string& package : {zip, orv})
    {
        SCOPED_TRACE(package);
        ASSERT_TRUE(fs.mount(package));
        expectProjectReadable();
        // After unmounting, the package's names must resolve no more before the next package is
        // mounted.
        fs.unmount(package);
        EXPECT_FALSE(FsMount::exists("game.toml")) << "unmounted";
    }
}

TEST_F(FsMountTest, Readers_EmptyMissingAndNullAllGiveEmpty)
{
    ASSERT_TRUE(fs.mount(project));
    // An empty file, a missing name, null, an empty name and a directory all give empty results
    // from both readers.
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
    // An empty path returns false with nothing printed, while a missing path prints an ERROR line
    // tagged with the source file and the quoted path followed by a reason.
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
    // 4096 copies of one byte carry no zip structure at all.
    const std::string garbage = dir.write("garbage.zip", std::string(4096, '\x5a'));
    // A zip keeps its central directory at the end, so the first half alone has none and cannot
    // mount.
    const std::string truncated = dir.write("truncated.zip", bytes.substr(0, bytes.size() / 2));
    std::string corrupted = bytes;
    // Flips every seventh byte from offset 30 through the first half; whether the directory
    // survives varies, so both outcomes are accepted below.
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
            // A damaged entry may read empty or intact but never longer than the whole archive.
            EXPECT_LE(text.size(), bytes.size()) << name;
        }
        fs.unmount(flipped);
    }
    // The captured output is dropped; only the calls above matter.
    testing::internal::GetCapturedStdout();
}

TEST_F(FsMountTest, ShutdownDropsMountsAndReadersStaySilent)
{
    ASSERT_TRUE(fs.mount(project));
    fs.shutdown();
    // A second shutdown must be harmless, and after it the readers give false or empty with no
    // mounts.
    fs.shutdown();
    EXPECT_FALSE(FsMount::exists("game.toml"));
    EXPECT_EQ(FsMount::readTextFile("game.toml"), "");
    EXPECT_TRUE(FsMount::readBytesFile("game.toml").empty());
    // Initializing again opens a new session, which must not bring back the earlier mount.
    ASSERT_TRUE(fs.ensureInitialized());
    EXPECT_FALSE(FsMount::exists("game.toml")) << "a new session starts without mounts";
}

TEST_F(FsMountTest, ClaimedLengths_AreReadInChunksUpToTheRealDataAndCappedWithAWarning)
{
    const std::string zip = dir.path("game.zip");
    ASSERT_TRUE(HostTest::zipFolder(project, zip));
    std::string bytes = HostTest::TempDir::readAll(zip);
    // game.toml claims 3 GiB (over the limit); main.wren claims 250 MiB (under it) for 14 real bytes.
    ASSERT_TRUE(claimLength(bytes, "game.toml", 3u << 30));
    // 3u << 30 is 3,221,225,472, the number in the expected warning; 250u << 20 is 262,144,000.
    ASSERT_TRUE(claimLength(bytes, "main.wren", 250u << 20));
    const std::string hostile = dir.write("hostile.zip", bytes);
    ASSERT_TRUE(fs.mount(hostile));

    const long peakBefore = peakResidentKiB();
    testing::internal::CaptureStdout();
    EXPECT_EQ(FsMount::readTextFile("game.toml"), "");
    EXPECT_TRUE(FsMount::readBytesFile("main.wren").empty()) << "the data ends before the claim: a short read";
    EXPECT_EQ(FsMount::readTextFile("main.wren"), "");
    const std::string log = testing::internal::GetCapturedStdout();
    // The growth limit is 64 × 1024 KiB, 64 MiB, far below the 250 MiB main.wren claims, so the
    // reader must not allocate the claimed size up front.
    EXPECT_LT(peakResidentKiB() - peakBefore, 64 * 1024) << "a claim is not a fact: nothing near 250 MiB is touched";
    EXPECT_NE(log.find("[WARN]"), std::string::npos) << log;
    EXPECT_NE(log.find("Mounted file 'game.toml' claims 3221225472 bytes, more than the read limit of " +
                       std::to_string(MaxMountedFileBytes) + " bytes; not read"),
              std::string::npos)
        << log;
    // The short read of main.wren returns empty without naming the file in the log.
    EXPECT_EQ(log.find("main.wren"), std::string::npos) << "a short read stays silent: " << log;
    EXPECT_EQ(FsMount::readTextFile("data.bin"), BinaryContent) << "honest entries still read";
}

TEST_F(FsMountTest, NonRegularFiles_AreRefusedWithoutBlockingAndLinksAreToldApart)
{
    // Opening a FIFO for reading blocks until a writer appears, so the readers must check the kind
    // before opening.
    ASSERT_EQ(mkfifo(dir.path("project/fifo.toml").c_str(), 0644), 0);
    // A relative link to a regular file, then a link whose target does not exist.
    std::filesystem::create_symlink("game.toml", dir.path("project/link.toml"));
    std::filesystem::create_symlink("/nonexistent", dir.path("project/dangling.toml"));
    ASSERT_TRUE(fs.mount(project));
    struct Case
    {
        const char* name;
        MountedFileKind kind;
    };
    // kindOf reports the link itself: a link to a regular file and a dangling one are both
    // SymbolicLink.
    const Case cases[] = {
        {"game.toml", MountedFileKind::Regular},      {"fifo.toml", MountedFileKind::Other},
        {"link.toml", MountedFileKind::SymbolicLink}, {"dangling.toml", MountedFileKind::SymbolicLink},
        {"shaders", MountedFileKind::Directory},      {"missing.toml", MountedFileKind::Missing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FsMount::kindOf(c.name), c.kind);
        // Every kind other than Regular, links to regular files included, reads as empty from both
        // readers.
        if (c.kind != MountedFileKind::Regular)
        {
            EXPECT_EQ(FsMount::readTextFile(c.name), "") << "a FIFO would block here if it were opened";
            EXPECT_TRUE(FsMount::readBytesFile(c.name).empty());
        }
    }
    EXPECT_EQ(FsMount::kindOf(nullptr), MountedFileKind::Missing);
}

TEST_F(FsMountTest, OnlyTheObjectThatStartedPhysicsFsEndsIt)
{
    ASSERT_TRUE(fs.mount(project));
    {
        // `second` finds PhysicsFS already running, so its shutdown and destruction must leave the
        // session and the folder mount of `fs` in place.
        FsMount second;
        ASSERT_TRUE(second.ensureInitialized());
        second.shutdown();
    }
    EXPECT_TRUE(FsMount::exists("game.toml")) << "a second owner going away leaves the session and its mounts";
    fs.shutdown();
    EXPECT_FALSE(FsMount::exists("game.toml"));
}

} // namespace
