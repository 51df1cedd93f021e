// Compiles a game's Slang shader sources to SPIR-V with the external compiler "slangc", for hot reload.
// The compiler is looked up once, in a fixed order of places, to one absolute path; it is then started directly
// with an argument vector (never through a shell), waited for up to a time limit, and its outcome is logged.
// It writes into a folder of its own beside the output and replaces the output only with a well-formed module,
// so that a compile that fails half-way never leaves a broken file in the output's place. It does not register
// the compiled file anywhere: its caller does that when `compile` succeeds.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Orvel3D
{

// The places where "slangc" may be installed, as the process sees them. `FromEnvironment` reads the real ones;
// tests build their own.
struct SlangcSearch
{
    std::optional<std::string> vulkanSdk; // the VULKAN_SDK variable, when set
    std::vector<std::string> installedPaths;
    std::string pathVariable; // the PATH variable, "" when unset
    // The folder of the game being run, "" for none: a game chooses what lies in it, so no compiler in it (or
    // reached through a link to it) is ever taken.
    std::string projectFolder;

    // The process's VULKAN_SDK, the two usual install places and its PATH, with no project folder.
    static SlangcSearch FromEnvironment();
};

// The absolute path of the first "slangc" among, in this order: VULKAN_SDK's "bin/slangc", each of
// `installedPaths`, and "slangc" in each folder of the PATH variable. Only absolute places count: the working
// directory (often the game's own folder) is never searched, neither by itself nor through an empty or relative
// PATH entry. A place counts only when it holds a regular file that this process may execute and lies outside
// `projectFolder`. Gives "" when there is none.
[[nodiscard]] std::string FindSlangc(const SlangcSearch& search);

// Kills the process group of the compiler run going on now, if any: for a process that ends without waiting for
// the run (a forced exit), so the compiler does not outlive it. Safe from any thread.
void EndRunningShaderCompiler() noexcept;

class ShaderCompiler
{
public:
    // Long enough for a real compile of a game shader, short enough that a hung compiler does not freeze the
    // window for long: the frame waits for the compile.
    static constexpr std::chrono::milliseconds DefaultTimeLimit{10000};

    // A compiler that stops each run of "slangc" still going after `timeLimit`.
    explicit ShaderCompiler(std::chrono::milliseconds timeLimit = DefaultTimeLimit);

    // Compiles the Slang file `sourceFile` into the SPIR-V file `outputFile`, creating the output's folder
    // first. The source must be a regular file (a folder or anything else of that name is refused, logged, and
    // nothing runs); `projectFolder` is the game's folder, where no compiler is ever taken from. The compiler
    // writes into a new temporary folder inside the output's folder (same file system, so the final rename is
    // atomic); its result replaces `outputFile` only when the compiler exited with code 0
    // and left a new, well-formed SPIR-V module. Whatever else happens, `outputFile` stays as it was and the
    // temporary folder is removed. The compiler is found at the first call that finds one and the same file is
    // run from then on (unless it lies in `projectFolder`). Logs the outcome: the compiled files, a missing compiler, a compiler that could not be
    // started, its exit code or the signal that ended it, a run stopped at the time limit, a result that is
    // missing or not SPIR-V, or a file that could not be made or replaced. Returns true only when `outputFile`
    // now holds the new module.
    [[nodiscard]] bool compile(const std::string& sourceFile, const std::string& outputFile,
                               const std::string& projectFolder = "");

    // The absolute path of the compiler in use; "" while none has been found. A compiler found earlier that lies
    // in the folder of the project being compiled is dropped and looked up again.
    [[nodiscard]] const std::string& compilerPath() const { return compiler; }

private:
    std::chrono::milliseconds timeLimit;
    std::string compiler;
};

} // namespace Orvel3D
