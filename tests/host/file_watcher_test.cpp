// PollingFile: priming, changes in either direction, missing files and empty paths.
#include "core/file_watcher.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

using Orvel3D::PollingFile;

namespace
{

// Sets access and modification time together to exact seconds and nanoseconds, so each test
// decides the value PollingFile reads instead of relying on the clock's resolution.
void setMtime(const std::string& path, time_t seconds, long nanoseconds)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(PollingFile, FirstPollPrimesThenReportsEachChangeOnce)
{
    HostTest::TempDir dir;
    const std::string file = dir.write("engine.toml", "a");
    setMtime(file, 1000, 0);
    PollingFile watcher(file);
    EXPECT_FALSE(watcher.primed);
    EXPECT_FALSE(watcher.poll()) << "the first poll only records the time";
    EXPECT_TRUE(watcher.primed);
    // The time is kept as whole nanoseconds: 1000 s and 0 ns give 1000 × 1,000,000,000 =
    // 1,000,000,000,000.
    EXPECT_EQ(watcher.lastMtimeNs, 1000LL * 1000000000LL);
    EXPECT_FALSE(watcher.poll());

    setMtime(file, 1000, 5); // nanoseconds count
    // Only 5 ns later, 1,000,000,000,005 differs from the stored value, so this poll reports once
    // and the next, seeing the same value, reports nothing.
    EXPECT_TRUE(watcher.poll());
    EXPECT_FALSE(watcher.poll());
    setMtime(file, 900, 0); // an earlier time is a change too
    EXPECT_TRUE(watcher.poll());
}

TEST(PollingFile, MissingFileReportsNothingAndKeepsItsTime)
{
    HostTest::TempDir dir;
    const std::string file = dir.write("main.wren", "x");
    setMtime(file, 2000, 0);
    PollingFile watcher(file);
    EXPECT_FALSE(watcher.poll());
    // While the file is gone, polls report nothing and the stored 2000 s stays, so a file restored
    // with that same time counts as unchanged.
    std::remove(file.c_str());
    EXPECT_FALSE(watcher.poll());
    EXPECT_EQ(watcher.lastMtimeNs, 2000LL * 1000000000LL);
    dir.write("main.wren", "back");
    setMtime(file, 2000, 0);
    EXPECT_FALSE(watcher.poll()) << "back with the same time";
    setMtime(file, 3000, 0);
    EXPECT_TRUE(watcher.poll());
}

TEST(PollingFile, EmptyOrNeverExistingPathNeverPrimes)
{
    // With no file to read, the watcher never records a time, so primed stays false and no later
    // poll can report a change.
    PollingFile empty("");
    EXPECT_FALSE(empty.poll());
    EXPECT_FALSE(empty.primed);
    PollingFile missing("/nonexistent/orvel/engine.toml");
    EXPECT_FALSE(missing.poll());
    EXPECT_FALSE(missing.primed);
}

} // namespace
