// Helpers for the device tests: a private folder mounted as the project through FsMount, sound files written
// into it, and a capture of the log lines written while a test runs.
#pragma once

#include "core/fs_mount.h"
#include "log/logger.h"

#include "sound_files.h"

#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Orvel3D::TestSound
{

// Collects every log line while alive.
class LogCapture
{
public:
    LogCapture()
    {
        Orvel::Logger::SetTerminalSink(
            [this](Orvel::Logger::LogLevel level, const std::string& line) { lines.emplace_back(level, line); });
    }
    ~LogCapture() { Orvel::Logger::SetTerminalSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<Orvel::Logger::LogLevel, std::string>> lines;
};

// A fresh folder under the temporary directory, mounted as the project root for its lifetime.
class MountedFolder
{
public:
    MountedFolder()
    {
        path_ = std::filesystem::temp_directory_path() /
                ("orvel-audio-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path_);
        mounted_ = fs_.mount(path_.string().c_str());
    }
    ~MountedFolder()
    {
        fs_.unmount(path_.string().c_str());
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    bool isMounted() const { return mounted_; }

    // Writes `bytes` as `name` inside the folder; returns `name` for convenience.
    std::string add(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        WriteFile((path_ / name).string(), bytes);
        return name;
    }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    FsMount fs_;
    std::filesystem::path path_;
    bool mounted_ = false;
};

// A 16-bit WAV tone of `seconds` at 440 Hz.
inline std::vector<uint8_t> WavTone(double seconds, int channels, int rate = 44100, double amplitude = 0.5)
{
    const int frames = static_cast<int>(seconds * rate);
    const std::vector<int16_t> s = ToS16(Sine(frames, channels, rate, 440.0, amplitude));
    return WriteSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, std::vector<double>(s.begin(), s.end()),
                        WriteAs::Short);
}

} // namespace Orvel3D::TestSound
