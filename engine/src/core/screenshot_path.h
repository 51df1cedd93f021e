// Where a screenshot that a game asks for may go: a path relative to the project's folder (or the folder beside
// a package) that cannot climb out of it by "..", by an absolute path or by a symbolic link, a ".png" name that
// never replaces an existing file, and the file itself, made with exclusive create. Shared by the script binding,
// which refuses a bad path at once, and the renderer, which makes the file when it writes. Silent: callers log.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace Orvel3D
{

// Why `requested` cannot be a game's screenshot path, or null when it can: it must be non-empty, relative (no
// leading "/" or "\", no drive letter), free of ".." components, end in a file name (not in "/" or "\") and
// hold at most MaxScreenshotFolders folders, so that joined to the project's folder it names a file below that
// folder. "/" and "\" both separate folders. The text is static.
const char* GameScreenshotPathProblem(const std::string& requested);

// The most folders a screenshot path may name; each may have to be made.
inline constexpr int MaxScreenshotFolders = 16;

// The file name a game's screenshot takes: the last component of `requested` with "_" and `time` as
// "%Y%m%d_%H%M%S" put before its last "." (or at its end when it has none), and ".png" as the extension whatever
// the game wrote, so a game cannot choose what kind of file it leaves behind: "shots/title.png" ->
// "title_20260305_140709.png", "x.desktop" -> "x_20260305_140709.png", "capture" -> "capture_20260305_140709.png".
// An `attempt` above 1 adds "_<attempt>" after the time, for a second shot in the same second.
std::string GameScreenshotFileName(const std::string& requested, const std::tm& time, int attempt = 1);

// Why a screenshot at `requested` below the folder `root` cannot be saved as things stand, or null when it can:
// the path must pass GameScreenshotPathProblem, `root` must be a folder, and each of the path's folders that
// exists must be a real folder, not a symbolic link or a file (missing folders are made when the file is). Makes
// nothing. The text is static.
const char* GameScreenshotLocationProblem(const std::string& root, const std::string& requested);

// A game's screenshot file, newly made below its root and open for writing. Move-only; closes what it holds. A
// file that was not kept is removed again when this goes away, so a failed write leaves no broken picture.
class GameScreenshotFile
{
public:
    // Makes the folders of `requested` below the folder `root` one at a time, opening each without following a
    // symbolic link so that nothing is made or written outside `root`, then creates the file (exclusive create,
    // no link followed) under GameScreenshotFileName with the first `attempt` whose name is free, trying up to
    // MaxScreenshotNameAttempts. Returns nothing on failure with `problem` (when not null) set to a static text.
    static std::optional<GameScreenshotFile> Create(const std::string& root, const std::string& requested,
                                                    const std::tm& time, const char** problem);

    static constexpr int MaxScreenshotNameAttempts = 1000;

    GameScreenshotFile(GameScreenshotFile&& other) noexcept;
    GameScreenshotFile& operator=(GameScreenshotFile&& other) noexcept;
    GameScreenshotFile(const GameScreenshotFile&) = delete;
    GameScreenshotFile& operator=(const GameScreenshotFile&) = delete;
    ~GameScreenshotFile();

    // Appends `size` bytes; false when the file system took fewer (the file is then incomplete).
    [[nodiscard]] bool write(const void* data, size_t size);

    // Closes the file once everything was written and keeps it; false (and the file removed) when closing
    // reports that the data did not reach the file system.
    [[nodiscard]] bool finish();

    // `root`, "/" and the path of the file below it, for messages.
    const std::string& path() const { return fullPath; }

private:
    GameScreenshotFile() = default;
    void release();

    int folderFd = -1; // the folder the file is in, for removing it by name without walking the path again
    int fileFd = -1;
    std::string name;     // the file's name in that folder
    std::string fullPath; // root-joined, for messages
    bool kept = false;
};

} // namespace Orvel3D
