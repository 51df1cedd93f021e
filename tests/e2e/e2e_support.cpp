// The end-to-end tests' shared set-up (see e2e_support.h).
#include "e2e_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace E2E
{

// mkdtemp replaces the trailing X characters in place and creates a folder with a unique name; if
// it fails, root stays empty.
Scratch::Scratch()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-e2e-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data()))
        root = made;
}

// The whole tree is removed; the error_code overload keeps a failure from throwing in the
// destructor, and an empty root means there is nothing to remove.
Scratch::~Scratch()
{
    std::error_code ec;
    if (!root.empty())
        std::filesystem::remove_all(root, ec);
}

// The steps run in order: copy the project, adjust the copy, write the layer settings, start the
// display, start the runtime, attach input. The first step that fails sets `problem` and ends the
// constructor, so later members may be left unset.
RunningGame::RunningGame(const std::string& project, const Scratch& scratch,
                         const std::vector<std::pair<std::string, std::string>>& extraEnv,
                         const std::function<void(const std::string& copy)>& adjust)
    : copy(scratch.path("project")), layerLog(scratch.path("validation.log"))
{
    std::error_code ec;
    std::filesystem::copy(std::string(ORVEL_SOURCE_DIR) + "/" + project, copy,
                          std::filesystem::copy_options::recursive, ec);
    if (ec)
    {
        problem = "cannot copy " + project + ": " + ec.message();
        return;
    }
    if (adjust)
        adjust(copy);
    {
        // The block closes the settings file, flushing it, before the runtime starts and reads it.
        std::ofstream settings(scratch.path("vk_layer_settings.txt"));
        settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                 << "khronos_validation.report_flags = error,warn\n"
                 << "khronos_validation.log_filename = " << layerLog << "\n";
    }
    display = std::make_unique<PrivateDisplay>(1280, 800);
    if (display->name().empty())
    {
        problem = "Xvfb did not start";
        return;
    }
    // VK_LAYER_SETTINGS_PATH names the scratch folder that holds vk_layer_settings.txt; extraEnv
    // is appended after these two entries.
    std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", display->name()},
                                                            {"VK_LAYER_SETTINGS_PATH", scratch.path()}};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    child = std::make_unique<Process>(std::string(ORVEL_BIN_DIR) + "/orvel3d", std::vector<std::string>{copy},
                                      scratch.path("out.log"), env);
    keyboardAndMouse = std::make_unique<X11Input>(display->name());
    if (!keyboardAndMouse->ready())
        problem = "no XTest on " + display->name();
    else if (!keyboardAndMouse->attach(child->id(), Deadline))
        problem = "the game's window did not appear\n" + child->output();
}

std::string RunningGame::quit()
{
    // Only a normal exit with code 0 yields ""; a missing status, any other code or a signal
    // yields a description followed by the output.
    const std::optional<int> status = child->interruptAndWait(Deadline);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        return "";
    return describeStatus(status) + "\n" + child->output();
}

std::string RunningGame::faults() const
{
    std::string found;
    std::istringstream lines(child->output());
    std::string line;
    // Each marker rescans the whole output from the start, so a line that holds two markers is
    // reported twice.
    for (const char* marker : {"[ERROR]", "[Wren][", "Sanitizer", "runtime error:", "Validation Error"})
    {
        // clear resets the end-of-file state left by the previous scan so that seekg and getline
        // work again.
        lines.clear();
        lines.seekg(0);
        while (std::getline(lines, line))
            if (line.find(marker) != std::string::npos)
                found += line + "\n";
    }
    std::ifstream file(layerLog);
    const std::string validation((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A missing log file is reported as a fault in itself; reading a missing file above simply
    // gives an empty string.
    if (!std::filesystem::exists(layerLog))
        found += "the validation layer wrote no log (it did not run)\n";
    else if (validation.find("Validation Error") != std::string::npos ||
             validation.find("Validation Warning") != std::string::npos)
        found += validation;
    return found;
}

} // namespace E2E
