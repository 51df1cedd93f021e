// ShaderCompiler and FindSlangc: the search order, the argument vector, names made of shell characters, how a
// compile ends (compiled, failed, killed, hung, not startable, no compiler, no or broken output) and that only a
// well-formed result ever replaces the output, with stand-in compilers on PATH.
#include "core/shader_compiler.h"
#include "host_test_support.h"
#include "log/logger.h"
#include "slangc_stand_in.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using Orvel3D::FindSlangc;
using Orvel3D::ShaderCompiler;
using Orvel3D::SlangcSearch;
using TestSupport::SlangcOnPath;

namespace
{

// The arguments every compile passes, in this order, between the compiler's own path and the last
// two arguments (the output, then the source); the argument test checks the recorded vector
// against exactly this list.
const std::vector<std::string> FixedArguments = {"-target", "spirv", "-emit-spirv-directly", "-fvk-use-entrypoint-name",
                                                 "-o"};

// Runs each test inside a fresh temporary folder as working directory, with the log captured.
class ShaderCompilerTest : public ::testing::Test
{
protected:
    // The working directory is saved before the change so that TearDown can go back to it; from
    // here on, relative names in the tests resolve inside `dir`.
    void SetUp() override
    {
        std::error_code ec;
        savedDirectory = std::filesystem::current_path(ec);
        // If the change of directory fails, the test stops here rather than writing into the real
        // working directory.
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        // The sink captures `this` and appends every log line to `log`, so TearDown must clear it
        // before the fixture is destroyed.
        Orvel::Logger::SetTerminalSink([this](Orvel::Logger::LogLevel, const std::string& line) { log += line; });
    }
    void TearDown() override
    {
        // The sink is cleared first because it still refers to this fixture's `log`.
        Orvel::Logger::SetTerminalSink({});
        std::error_code ec;
        // The error_code overload keeps a failed return to the old directory from throwing during
        // teardown.
        std::filesystem::current_path(savedDirectory, ec);
    }

    // This is a substring match, so a test can give only the fixed start of a message, as the
    // "killed by signal 9, " cases do.
    bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }

    // The NUL-separated record that recording.sh leaves in `folder`.
    static std::vector<std::string> recordedArguments(const std::string& folder)
    {
        // Each argument is recorded with a NUL after it. For example "a\0b c\0" gives {"a", "b
        // c"}, and an empty record gives an empty vector, which the tests read as "the compiler
        // never ran".
        const std::string bytes = HostTest::TempDir::readAll(folder + "/arguments");
        std::vector<std::string> arguments;
        std::size_t start = 0;
        // The search restarts just past the previous NUL; any text after the last NUL is dropped.
        for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start))
        {
            arguments.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return arguments;
    }

    // The names in `folder`, hidden ones included, sorted.
    static std::vector<std::string> folderEntries(const std::string& folder)
    {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error_code overload, a missing folder yields no entries instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        // Sorting makes comparisons independent of the order in which the directory lists its
        // entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool isSpirvModule(const std::string& path)
    {
        const std::string bytes = HostTest::TempDir::readAll(path);
        // The file must be at least 20 bytes long, be a whole number of 4-byte words and begin
        // with these four bytes; a short, ragged or plain-text file fails.
        return bytes.size() >= 20 && bytes.size() % 4 == 0 && bytes.compare(0, 4, "\x03\x02\x23\x07", 4) == 0;
    }

    // A fresh temporary folder for each test; it becomes the working directory in SetUp.
    HostTest::TempDir dir;
    // The working directory from before SetUp, restored in TearDown.
    std::filesystem::path savedDirectory;
    // Every log line written during the test, appended by the sink set in SetUp.
    std::string log;
};

// The cases pin down the search order: VULKAN_SDK's bin first, then the install places in their
// listed order, then the absolute PATH entries from left to right. The working directory, relative
// or empty PATH entries, non-executable files, folders and anything inside the project folder are
// all skipped.
TEST_F(ShaderCompilerTest, FindSlangc_TakesTheFirstPlaceThatHoldsAnExecutableFile)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, unsigned>> files; // relative to the case's folder, with their mode
        std::string pathVariable;                            // "@" stands for the case's folder
        std::string expected;                                // relative to the case's folder; "" for none
    };
    const std::vector<Case> cases = {
        {"VULKAN_SDK first",
         {{"sdk/bin/slangc", 0755}, {"usr/slangc", 0755}, {"cwd/slangc", 0755}, {"p1/slangc", 0755}},
         "@/p1",
         "sdk/bin/slangc"},
        {"install places in their order", {{"usr/slangc", 0755}, {"opt/slangc", 0755}}, "", "usr/slangc"},
        {"second install place", {{"opt/slangc", 0755}, {"cwd/slangc", 0755}}, "", "opt/slangc"},
        {"the working directory is never searched", {{"cwd/slangc", 0755}, {"p1/slangc", 0755}}, "@/p1", "p1/slangc"},
        {"first PATH folder that holds it", {{"p2/slangc", 0755}, {"p3/slangc", 0755}}, "@/p1:@/p2:@/p3", "p2/slangc"},
        {"a relative PATH folder is passed over", {{"cwd/rel/slangc", 0755}}, "@/p1:rel:.", ""},
        {"an empty PATH folder (the working directory) is passed over", {{"cwd/slangc", 0755}}, ":@/p1::", ""},
        {"a file that cannot be executed is passed over",
         {{"sdk/bin/slangc", 0644}, {"p1/slangc", 0755}},
         "@/p1",
         "p1/slangc"},
        {"a folder named slangc is passed over", {{"cwd/slangc/x", 0644}, {"p1/slangc", 0755}}, "@/p1", "p1/slangc"},
        {"a slangc inside the project is passed over",
         {{"game/bin/slangc", 0755}, {"p2/slangc", 0755}},
         "@/game/bin:@/game/./bin/../bin:@/p2",
         "p2/slangc"},
        {"nowhere", {{"p1/other", 0755}}, "@/p1::", ""},
    };
    // Each case gets its own numbered folder, so files left by an earlier case can never be found
    // by a later one.
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(index++);
        const std::string root = dir.path(folder);
        // The "cwd" folder is made for every case, including cases that put no file in it.
        std::filesystem::create_directories(root + "/cwd");
        for (const auto& [file, mode] : c.files)
        {
            // Every file has the same content, so only its type and mode decide whether it is
            // found or passed over.
            dir.write(folder + "/" + file, "#!/bin/sh\n");
            // The mode is set explicitly so that the umask cannot change the outcome; 0644 has no
            // execute bit.
            ASSERT_EQ(::chmod((root + "/" + file).c_str(), mode), 0);
        }
        SlangcSearch search;
        search.vulkanSdk = root + "/sdk";
        search.installedPaths = {root + "/usr/slangc", root + "/opt/slangc"};
        search.projectFolder = root + "/game";
        // Each "@" becomes the case's folder. For example, with root "/t/case4", "@/p1:@/p2"
        // becomes "/t/case4/p1:/t/case4/p2".
        for (const char ch : c.pathVariable)
            search.pathVariable += ch == '@' ? root : std::string(1, ch);
        // An empty expectation means that no compiler is found at all.
        EXPECT_EQ(FindSlangc(search), c.expected.empty() ? "" : root + "/" + c.expected);
    }
}

// A game run from its own folder may ship a program called slangc there: it is never run, neither as the working
// directory's slangc nor through a relative or empty PATH entry.
TEST_F(ShaderCompilerTest, AGamesOwnSlangcInTheWorkingDirectoryNeverRuns)
{
    // PATH is rebuilt on the next line as this folder, ".", two empty entries and then the old
    // PATH; ".", the empty entries and the working directory all name `dir`.
    const SlangcOnPath nothing(dir.path("empty"), "");
    ::setenv("PATH", (dir.path("empty") + ":.::" + std::getenv("PATH")).c_str(), 1);
    // The recording script is put into the working directory itself, the place that "." and the
    // empty entries point to.
    SlangcOnPath::install(dir.path(), "recording.sh");
    SlangcSearch search = SlangcSearch::FromEnvironment();
    // Only VULKAN_SDK and the install places are left; if the machine has a slangc there, this
    // test cannot tell the two apart and is skipped.
    search.pathVariable.clear(); // what remains is what the machine itself offers
    if (!FindSlangc(search).empty())
        GTEST_SKIP() << "a slangc is installed outside the test's folder";
    const std::string source = dir.write("shaders/lit.slang", TestSupport::FlatColourShaderSource(1, 1, 1));
    ShaderCompiler compiler;
    EXPECT_FALSE(compiler.compile(source, dir.path("shaders/bin/lit.spv")));
    // The recording script leaves its arguments beside itself; an empty record means it never ran.
    EXPECT_TRUE(recordedArguments(dir.path()).empty()) << "the game's slangc ran";
    EXPECT_TRUE(logged("shader hot-reload: slangc not found, cannot compile '" + source + "'")) << log;
}

// A shader source is a regular file: a folder (which a game can make and change at will) or anything else by that
// name is never handed to the compiler.
TEST_F(ShaderCompilerTest, OnlyARegularFileIsCompiledAsASource)
{
    const SlangcOnPath slangc(dir.path("bin"), "recording.sh");
    // A folder with a source's name, placed inside the output folder.
    std::filesystem::create_directories(dir.path("shaders/bin/hello.slang"));
    // A named pipe with a source's name.
    ASSERT_EQ(::mkfifo(dir.path("shaders/fifo.slang").c_str(), 0644), 0);
    ShaderCompiler compiler;
    // The three cases are a folder, a named pipe and a name with nothing behind it; each one is
    // refused with the same message, and the compiler is not run.
    for (const std::string& source :
         {dir.path("shaders/bin/hello.slang"), dir.path("shaders/fifo.slang"), dir.path("shaders/missing.slang")})
    {
        SCOPED_TRACE(source);
        EXPECT_FALSE(compiler.compile(source, dir.path("shaders/bin/hello.spv")));
        EXPECT_TRUE(recordedArguments(dir.path("bin")).empty()) << "the compiler ran";
        EXPECT_TRUE(logged("shader hot-reload: cannot compile '" + source + "': it is not a regular file")) << log;
    }
    // None of the refused compiles creates the output.
    EXPECT_FALSE(std::filesystem::exists(dir.path("shaders/bin/hello.spv")));
}

TEST_F(ShaderCompilerTest, CompileWritesAValidModuleIntoFoldersItMakes)
{
    // glslang.sh is used here because the output is then checked by spirv-val.
    const SlangcOnPath slangc(dir.path("bin"), "glslang.sh");
    const std::string source = dir.write("shaders/lit.slang", TestSupport::FlatColourShaderSource(1, 0, 0));
    // Neither "bin" nor "deeper" exists yet, so compile must create both folders.
    const std::string output = dir.path("shaders/bin/deeper/lit.spv");

    ShaderCompiler compiler;
    ASSERT_TRUE(compiler.compile(source, output)) << log;
    // compilerPath reports the file that was found on PATH.
    EXPECT_EQ(compiler.compilerPath(), dir.path("bin/slangc"));
    EXPECT_TRUE(isSpirvModule(output));
    // std::system returns 0 only when spirv-val exits with 0, that is, when the module validates.
    EXPECT_EQ(std::system(("spirv-val '" + output + "'").c_str()), 0);
    EXPECT_TRUE(logged("shader hot-reload: compiled '" + source + "' -> '" + output + "'")) << log;
    // Only the output is left in the folder; nothing else written during the compile remains.
    EXPECT_EQ(folderEntries(dir.path("shaders/bin/deeper")), std::vector<std::string>{"lit.spv"})
        << "nothing of the compile is left beside the output";
}

// A compile that fails in any way, or whose compiler exits 0 without a well-formed module, leaves the output byte
// for byte as it was (the module a game has registered) and removes what the compiler wrote.
TEST_F(ShaderCompilerTest, OnlyAWellFormedResultReplacesTheOutput)
{
    // Each script ends the compile in a different way, paired with the start of the message it
    // must log; the crashing case matches only up to the signal number.
    const struct
    {
        const char* script;
        std::string logged;
    } cases[] = {
        {"garbage.sh", "shader hot-reload: compilation failed for 'a.slang' (exit code 1)"},
        {"silent.sh", "shader hot-reload: compilation failed for 'a.slang' (the compiler exited with code 0 but wrote "
                      "no output)"},
        {"truncated.sh", "shader hot-reload: compilation failed for 'a.slang' (the compiler exited with code 0 but "
                         "its output is not a SPIR-V module)"},
        {"crashing.sh", "shader hot-reload: compilation failed for 'a.slang' (killed by signal 9, "},
        {"hanging.sh", "shader hot-reload: compilation of 'a.slang' stopped, still running after 300 ms"},
    };
    dir.write("a.slang", TestSupport::FlatColourShaderSource(0, 0, 1));
    // The registered content is not a module, so any change to the output shows in the byte
    // comparison below.
    const std::string registered = "the module a game has registered";
    const std::string output = dir.write("bin/a.spv", registered);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        // The log is cleared for each case, so a message from an earlier case cannot satisfy a
        // later one.
        log.clear();
        const SlangcOnPath slangc(dir.path("compiler"), c.script);
        // The 300 ms passed here is the limit that the hanging case's message reports.
        ShaderCompiler compiler(std::chrono::milliseconds(300));
        EXPECT_FALSE(compiler.compile("a.slang", "bin/a.spv"));
        EXPECT_TRUE(logged(c.logged)) << log;
        // No success message may appear in the log for any of these cases.
        EXPECT_FALSE(logged("compiled")) << log;
        EXPECT_EQ(HostTest::TempDir::readAll(output), registered);
        // The output folder holds only a.spv, so whatever the compiler wrote has been removed.
        EXPECT_EQ(folderEntries(dir.path("bin")), std::vector<std::string>{"a.spv"});
    }

    // The same output is replaced by the next good compile.
    const SlangcOnPath slangc(dir.path("compiler"), "recording.sh");
    // The next compile uses the default constructor, which is given no time limit.
    ShaderCompiler compiler;
    EXPECT_TRUE(compiler.compile("a.slang", "bin/a.spv")) << log;
    EXPECT_TRUE(isSpirvModule(output));
    EXPECT_EQ(folderEntries(dir.path("bin")), std::vector<std::string>{"a.spv"});
}

// Each name reaches the compiler as one argument of its own and nothing else is run; a name that begins with "-"
// is given as "./" and the name, so that it is read as a file and not as an option.
TEST_F(ShaderCompilerTest, ShellCharactersInNamesAreOrdinaryFileNames)
{
    // The names hold quotes, command substitutions, separators and pipes, plus two that begin with
    // "-" and would otherwise read as options.
    const std::vector<std::string> names = {
        "quote\"d 'single'",
        "$(touch pwned)",
        "`touch pwned`",
        "two  spaces ; touch pwned ;",
        "|touch pwned&",
        "-o",
        "--help",
    };
    {
        const SlangcOnPath slangc(dir.path("recorder"), "recording.sh");
        ShaderCompiler compiler;
        for (const std::string& name : names)
        {
            SCOPED_TRACE(name);
            // For example, "-o" must arrive as "./-o.slang" and "--help" as "./--help.slang".
            const std::string operandPrefix = name.front() == '-' ? "./" : "";
            // An empty source is enough here: the output is checked below as a module, so the
            // recording script must write one whatever the source holds.
            dir.write(name + ".slang", "");
            ASSERT_TRUE(compiler.compile(name + ".slang", name + ".spv")) << log;
            // The source is removed so that the second part starts with no source in place.
            std::filesystem::remove(dir.path(name + ".slang"));
            const std::vector<std::string> recorded = recordedArguments(dir.path("recorder"));
            std::vector<std::string> expected = {dir.path("recorder/slangc")};
            expected.insert(expected.end(), FixedArguments.begin(), FixedArguments.end());
            // The recorded vector is the path and the five fixed arguments (six in all), then
            // exactly two more, eight in total: the output and the source.
            ASSERT_EQ(recorded.size(), expected.size() + 2);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin()));
            // The compiler writes into a scratch folder beside the output, under the output's own name.
            const std::string& output = recorded[expected.size()];
            // The output starts with "./" inside a hidden scratch folder. For the name "-o", the
            // output is "./.slangc-…/-o.spv", which cannot be read as an option.
            EXPECT_TRUE(output.starts_with("./.slangc-")) << output;
            EXPECT_TRUE(output.ends_with("/" + name + ".spv")) << output;
            EXPECT_EQ(recorded.back(), operandPrefix + name + ".slang");
            EXPECT_TRUE(isSpirvModule(dir.path(name + ".spv")));
        }
    }
    // The second part compiles each name into "out/", which does not exist yet.
    const SlangcOnPath slangc(dir.path("bin"), "glslang.sh");
    ShaderCompiler compiler;
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const std::string output = "out/" + name + ".spv";
        // The first attempt fails because the source was removed above.
        EXPECT_FALSE(compiler.compile(name + ".slang", output)) << "the source does not exist yet";
        dir.write(name + ".slang", TestSupport::FlatColourShaderSource(0, 1, 0));
        EXPECT_TRUE(compiler.compile(name + ".slang", output)) << log;
        EXPECT_TRUE(isSpirvModule(output));
    }
    std::error_code ec;
    // If any substitution or separator had reached a shell, a file named "pwned" would appear in
    // the working directory or in "out/".
    EXPECT_FALSE(std::filesystem::exists(dir.path("pwned"), ec));
    EXPECT_FALSE(std::filesystem::exists(dir.path("out/pwned"), ec));
}

// The messages include an exit code, a signal or, when the program cannot be started, its path
// followed by a reason whose text is not fixed.
TEST_F(ShaderCompilerTest, FailureIsLoggedWithItsExitCodeSignalOrReason)
{
    const struct
    {
        const char* script;
        std::string expected;
    } cases[] = {
        {"failing.sh", "shader hot-reload: compilation failed for 'a.slang' (exit code 3)"},
        {"crashing.sh", "shader hot-reload: compilation failed for 'a.slang' (killed by signal 9, "},
        {"broken.sh", "shader hot-reload: could not start '" + dir.path("bin/slangc") + "' to compile 'a.slang': "},
    };
    dir.write("a.slang", TestSupport::FlatColourShaderSource(0, 0, 1));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        log.clear();
        // The SlangcOnPath object is created for each case, so the slangc in "bin" is that case's
        // script.
        const SlangcOnPath slangc(dir.path("bin"), c.script);
        ShaderCompiler compiler;
        EXPECT_FALSE(compiler.compile("a.slang", "a.spv"));
        EXPECT_TRUE(logged(c.expected)) << log;
        EXPECT_FALSE(logged("compiled")) << log;
    }
}

// The stand-in waits for a child of its own: both must be gone once the compile gives up.
TEST_F(ShaderCompilerTest, HangingCompilerIsStoppedWithWhatItStarted)
{
    // hanging.sh writes its child's process id into bin/child.pid.
    const SlangcOnPath slangc(dir.path("bin"), "hanging.sh");
    ShaderCompiler compiler(std::chrono::milliseconds(400));
    dir.write("a.slang", TestSupport::FlatColourShaderSource(0, 0, 1));
    EXPECT_FALSE(compiler.compile("a.slang", "a.spv"));
    EXPECT_TRUE(logged("shader hot-reload: compilation of 'a.slang' stopped, still running after 400 ms")) << log;

    const std::string child = HostTest::TempDir::readAll(dir.path("bin/child.pid"));
    ASSERT_FALSE(child.empty());
    // Only the first line of the file holds the id, so the path is /proc/<id>/stat.
    const std::string stat = "/proc/" + child.substr(0, child.find('\n')) + "/stat";
    bool gone = false;
    // The test polls up to 200 times at 10 ms intervals, about 2 s in all, because the child may
    // take a moment to die.
    for (int attempt = 0; attempt < 200 && !gone; ++attempt)
    {
        const std::string status = HostTest::TempDir::readAll(stat);
        // The process name sits in parentheses and may itself contain ")" or spaces, so the state
        // field is found after the last ")".
        const std::size_t close = status.rfind(')');
        // The child counts as gone when its stat file can no longer be read (it has been reaped)
        // or its state is Z (it exited but is not yet reaped).
        gone = status.empty() || (close != std::string::npos && status.compare(close, 4, ") Z ") == 0);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the stand-in's child still runs";
}

TEST_F(ShaderCompilerTest, CompilerIsResolvedOnceAndThatFileIsRun)
{
    const SlangcOnPath first(dir.path("first"), "recording.sh");
    dir.write("a.slang", TestSupport::FlatColourShaderSource(0, 0, 1));
    ShaderCompiler compiler;
    ASSERT_TRUE(compiler.compile("a.slang", "a.spv"));
    // The first compile resolves the compiler to first/slangc.
    ASSERT_FALSE(recordedArguments(dir.path("first")).empty());
    EXPECT_EQ(recordedArguments(dir.path("first")).front(), dir.path("first/slangc"));

    // The record is removed so that the next check sees only the second compile's run.
    std::filesystem::remove(dir.path("first/arguments"));
    const SlangcOnPath second(dir.path("second"), "recording.sh");
    ASSERT_TRUE(compiler.compile("a.slang", "a.spv"));
    // After a slangc is placed in "second", the resolved path stays the one found the first time.
    EXPECT_EQ(compiler.compilerPath(), dir.path("first/slangc"));
    EXPECT_FALSE(recordedArguments(dir.path("first")).empty());
    EXPECT_TRUE(recordedArguments(dir.path("second")).empty());
}

TEST_F(ShaderCompilerTest, WithoutACompilerNothingRunsAndAWarningNamesTheSource)
{
    // With an empty script name, no slangc is placed in "empty"; if one is still found elsewhere
    // on the machine, the test is skipped.
    const SlangcOnPath nothing(dir.path("empty"), "");
    if (!FindSlangc(SlangcSearch::FromEnvironment()).empty())
        GTEST_SKIP() << "a slangc is installed outside the test's folder";
    const std::string source = dir.write("shaders/lit.slang", TestSupport::FlatColourShaderSource(1, 1, 1));
    ShaderCompiler compiler;
    EXPECT_FALSE(compiler.compile(source, dir.path("shaders/bin/lit.spv")));
    EXPECT_TRUE(logged("shader hot-reload: slangc not found, cannot compile '" + source + "'")) << log;
    // When no compiler is found, the resolved path stays empty.
    EXPECT_EQ(compiler.compilerPath(), "");

    // A failed search is not kept: the next compile searches again and finds the slangc installed
    // afterwards.
    SlangcOnPath::install(dir.path("empty"), "recording.sh");
    EXPECT_TRUE(compiler.compile(source, dir.path("shaders/bin/lit.spv"))) << "a compiler installed later is found";
}

} // namespace
