// Small helpers for the host's tests: a temporary folder removed with its content, and file writing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

namespace HostTest
{

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-host-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            root = made;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }

    std::string path(const std::string& name = "") const { return name.empty() ? root : root + "/" + name; }

    // Writes `content` to `name` under the folder, creating folders on the way; returns the full path.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path file = std::filesystem::path(root) / name;
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return file.string();
    }

    // The whole content of the disk file at `path` ("" when it cannot be read).
    static std::string readAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string root;
};

// How often `part` occurs in `text`, counting occurrences that do not overlap.
inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The 1-based number of the first line of `text` that contains `marker`, or -1.
inline int LineOf(const std::string& text, const std::string& marker)
{
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
        if (line.find(marker) != std::string::npos)
            return number;
    return -1;
}

// Packs the content of `folder` (recursively, names relative to it) into the archive `zipPath` with the zip tool.
inline bool zipFolder(const std::string& folder, const std::string& zipPath)
{
    const std::string command = "cd '" + folder + "' && zip -q -r '" + zipPath + "' .";
    return std::system(command.c_str()) == 0;
}

} // namespace HostTest
