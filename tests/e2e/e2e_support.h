// What the end-to-end tests share: a copy of a project in a temporary folder, the runtime started on a private
// display with the validation layer logging to a file, and the checks that its log and that file are clean.
#pragma once

#include "private_display.h"
#include "x11_input.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace E2E
{

using namespace std::chrono_literals;

// Generous: the sanitizer build starts and draws slowly.
constexpr auto Deadline = std::chrono::seconds(60);
constexpr auto Hold = std::chrono::milliseconds(250);

// A temporary folder, removed with its content.
class Scratch
{
public:
    Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch();
    std::string path(const std::string& name = "") const { return name.empty() ? root : root + "/" + name; }

private:
    std::string root;
};

// The runtime playing a copy of `project` (a folder below the source tree, e.g. "examples/hello") on a private
// display of 1280 x 800, with the validation layer's messages in a file, and keyboard and mouse on its window.
// `extraEnv` adds to the child's environment (OpenAL's configuration, for instance); `adjust` may change the
// copy before the runtime starts.
class RunningGame
{
public:
    RunningGame(const std::string& project, const Scratch& scratch,
                const std::vector<std::pair<std::string, std::string>>& extraEnv = {},
                const std::function<void(const std::string& copy)>& adjust = {});

    // Why the game could not be started and attached to, or "" when it runs with its window.
    const std::string& failure() const { return problem; }
    // The folder of the project copy that the runtime runs.
    const std::string& projectCopy() const { return copy; }
    Process& process() { return *child; }
    X11Input& input() { return *keyboardAndMouse; }
    // Ends the runtime with SIGINT; "" when it exited with code 0, else what happened and the log.
    std::string quit();
    // Every line of the log and of the validation file that reports a fault: validation messages, script errors,
    // ERROR lines, sanitizer reports. Empty when clean.
    std::string faults() const;

private:
    std::string problem;
    std::string copy;
    std::string layerLog;
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> child;
    std::unique_ptr<X11Input> keyboardAndMouse;
};

} // namespace E2E
