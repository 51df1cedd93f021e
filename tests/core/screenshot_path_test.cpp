// Where a game's screenshot may go, on a real file system: the ".png" name with its time stamp, folders made
// below the project, exclusive create under a free name, and symbolic links that would lead out of the project.
#include "core/screenshot_path.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Orvel3D;
using HostTest::TempDir;

namespace
{

std::tm fixedTime()
{
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 14;
    time.tm_min = 7;
    time.tm_sec = 9;
    return time;
}

// Creates the screenshot file for `requested` below `root`, writes `content` and keeps it; returns its path, or
// "" (with a failure) when it could not be made.
std::string saveShot(const std::string& root, const std::string& requested, const std::string& content)
{
    const char* problem = nullptr;
    std::optional<GameScreenshotFile> file = GameScreenshotFile::Create(root, requested, fixedTime(), &problem);
    if (!file)
    {
        ADD_FAILURE() << requested << ": " << problem;
        return "";
    }
    EXPECT_TRUE(file->write(content.data(), content.size()));
    EXPECT_TRUE(file->finish());
    return file->path();
}

size_t filesIn(const std::string& folder)
{
    std::error_code ec;
    size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

TEST(GameScreenshotFileName, AlwaysAPngNameWithTheTimeInTheFileNameOnly)
{
    struct Case
    {
        const char* requested;
        int attempt;
        const char* name;
    };
    const Case cases[] = {
        {"shots/title.png", 1, "title_20260305_140709.png"},
        {"capture", 1, "capture_20260305_140709.png"},
        {"x.desktop", 1, "x_20260305_140709.png"},
        {"a.b/c", 1, "c_20260305_140709.png"},
        {"shots.v2\\title.PNG", 1, "title_20260305_140709.png"},
        {"x.tar.png", 1, "x.tar_20260305_140709.png"},
        {"title.png", 2, "title_20260305_140709_2.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameScreenshotFileName(c.requested, fixedTime(), c.attempt), c.name) << c.requested;
}

TEST(GameScreenshotPathProblem, NulCharactersAndTooManyFoldersAreRefused)
{
    EXPECT_NE(GameScreenshotPathProblem(std::string("a\0/../../b.png", 14)), nullptr);
    std::string deep;
    for (int i = 0; i < MaxScreenshotFolders; ++i)
        deep += "d/";
    EXPECT_EQ(GameScreenshotPathProblem(deep + "a.png"), nullptr);
    EXPECT_NE(GameScreenshotPathProblem("d/" + deep + "a.png"), nullptr);
    EXPECT_EQ(GameScreenshotPathProblem("./././a.png"), nullptr) << "'.' steps are no folders";
}

// A request into folders that do not exist yet makes them below the project, and the check before the frame
// does not refuse it (nor make anything).
TEST(GameScreenshotFile, MissingFoldersAreMadeBelowTheRoot)
{
    TempDir dir;
    EXPECT_EQ(GameScreenshotLocationProblem(dir.path(), "shots/2026/a.png"), nullptr);
    EXPECT_EQ(filesIn(dir.path()), 0u);
    const std::string path = saveShot(dir.path(), "shots/2026/a.png", "png");
    EXPECT_EQ(path, dir.path("shots/2026/a_20260305_140709.png"));
    EXPECT_EQ(TempDir::readAll(path), "png");
}

// Shots in the same second, and a name someone planted (a file, or a link to a file outside), never get
// written over: each shot takes the next free name.
TEST(GameScreenshotFile, ExistingNamesAreNeverWrittenOver)
{
    TempDir dir;
    TempDir outside;
    const std::string target = outside.write("victim", "keep");
    dir.write("shots/x.txt", "");
    std::filesystem::create_symlink(target, dir.path("shots/a_20260305_140709_2.png"));
    const std::string first = saveShot(dir.path(), "shots/a.png", "one");
    const std::string second = saveShot(dir.path(), "shots/a.desktop", "two");
    const std::string third = saveShot(dir.path(), "shots/a", "three");
    EXPECT_EQ(first, dir.path("shots/a_20260305_140709.png"));
    EXPECT_EQ(second, dir.path("shots/a_20260305_140709_3.png"));
    EXPECT_EQ(third, dir.path("shots/a_20260305_140709_4.png"));
    EXPECT_EQ(TempDir::readAll(first), "one");
    EXPECT_EQ(TempDir::readAll(second), "two");
    EXPECT_EQ(TempDir::readAll(third), "three");
    EXPECT_EQ(TempDir::readAll(target), "keep");
}

// A folder in the path that is a symbolic link (to a folder outside, or to nowhere) or a plain file refuses the
// request, before the frame and when saving, and nothing appears outside the project.
TEST(GameScreenshotFile, LinksAndFilesOnTheWayAreRefused)
{
    TempDir dir;
    TempDir outside;
    std::filesystem::create_symlink(outside.path(), dir.path("linkdir"));
    std::filesystem::create_directories(dir.path("shots"));
    std::filesystem::create_symlink(outside.path(), dir.path("shots/inner"));
    std::filesystem::create_symlink(outside.path("gone"), dir.path("dangling"));
    dir.write("plain", "a file");
    struct Case
    {
        const char* requested;
        const char* reason;
    };
    const Case cases[] = {
        {"linkdir/esc.png", "symbolic link"},     {"shots/inner/esc.png", "symbolic link"},
        {"linkdir/new/esc.png", "symbolic link"}, {"dangling/esc.png", "symbolic link"},
        {"plain/esc.png", "not a folder"},        {"../esc.png", ".."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        const char* early = GameScreenshotLocationProblem(dir.path(), c.requested);
        ASSERT_NE(early, nullptr);
        EXPECT_NE(std::string(early).find(c.reason), std::string::npos) << early;
        const char* problem = nullptr;
        EXPECT_FALSE(GameScreenshotFile::Create(dir.path(), c.requested, fixedTime(), &problem).has_value());
        ASSERT_NE(problem, nullptr);
        EXPECT_NE(std::string(problem).find(c.reason), std::string::npos) << problem;
    }
    EXPECT_EQ(filesIn(outside.path()), 0u);
    EXPECT_FALSE(std::filesystem::exists(outside.path("gone")));
}

TEST(GameScreenshotFile, AFileNotFinishedIsRemovedAndAMissingRootRefused)
{
    TempDir dir;
    {
        std::optional<GameScreenshotFile> file = GameScreenshotFile::Create(dir.path(), "a.png", fixedTime(), nullptr);
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(file->write("half", 4));
        EXPECT_TRUE(std::filesystem::exists(file->path()));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("a_20260305_140709.png")));

    const char* problem = nullptr;
    EXPECT_FALSE(GameScreenshotFile::Create(dir.path("none"), "a.png", fixedTime(), &problem).has_value());
    EXPECT_NE(problem, nullptr);
    EXPECT_NE(GameScreenshotLocationProblem("", "a.png"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.path("none")));
}

} // namespace
