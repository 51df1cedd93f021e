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
    std::string workingDirectory;
    std::string pathVariable; // the PATH variable, "" when unset

    // The process's VULKAN_SDK, the two usual install places, its working directory and its PATH.
    static SlangcSearch FromEnvironment();
};

// The absolute path of the first "slangc" among, in this order: VULKAN_SDK's "bin/slangc", each of
// `installedPaths`, "slangc" in the working directory, and "slangc" in each folder of the PATH variable (an
// empty folder there meaning the working directory). A place counts only when it holds a regular file that this
// process may execute. Relative places are taken from `workingDirectory`. Gives "" when there is none.
[[nodiscard]] std::string FindSlangc(const SlangcSearch& search);

class ShaderCompiler
{
public:
    // Long enough for a real compile of a game shader, short enough that a hung compiler does not freeze the
    // window for long: the frame waits for the compile.
    static constexpr std::chrono::milliseconds DefaultTimeLimit{10000};

    // A compiler that stops each run of "slangc" still going after `timeLimit`.
    explicit ShaderCompiler(std::chrono::milliseconds timeLimit = DefaultTimeLimit);

    // Compiles the Slang file `sourceFile` into the SPIR-V file `outputFile`, creating the output's folder
    // first. The compiler writes into a new temporary folder inside the output's folder (same file system, so
    // the final rename is atomic); its result replaces `outputFile` only when the compiler exited with code 0
    // and left a new, well-formed SPIR-V module. Whatever else happens, `outputFile` stays as it was and the
    // temporary folder is removed. The compiler is found at the first call that finds one and the same file is
    // run from then on. Logs the outcome: the compiled files, a missing compiler, a compiler that could not be
    // started, its exit code or the signal that ended it, a run stopped at the time limit, a result that is
    // missing or not SPIR-V, or a file that could not be made or replaced. Returns true only when `outputFile`
    // now holds the new module.
    [[nodiscard]] bool compile(const std::string& sourceFile, const std::string& outputFile);

    // The absolute path of the compiler in use; "" while none has been found.
    [[nodiscard]] const std::string& compilerPath() const { return compiler; }

private:
    std::chrono::milliseconds timeLimit;
    std::string compiler;
};

} // namespace Orvel3D
