// The Engine bindings: identity constants and the screenshot request, which the host carries out after the
// frame is drawn.
#include "wren/wren_api.h"

#include "core/screenshot_path.h"
#include "log/logger.h"
#include "wren/wren_slots.h"

#include <array>

namespace Orvel3D
{

namespace
{

constexpr const char* EngineName = "Orvel3D";
constexpr const char* EngineVersion = "202601.001";
constexpr double VersionYear = 2026;
constexpr double VersionMonth = 1;
constexpr double VersionPatch = 1;

void Engine_Name(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, EngineName);
}

void Engine_Version(WrenVM* vm)
{
    wrenSetSlotString(vm, 0, EngineVersion);
}

void Engine_VersionYear(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, VersionYear);
}

void Engine_VersionMonth(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, VersionMonth);
}

void Engine_VersionPatch(WrenVM* vm)
{
    wrenSetSlotDouble(vm, 0, VersionPatch);
}

// A request that could not be saved (a path outside the project's folder, a folder on the way that is a symbolic
// link or a file, a second shot in the same frame) is refused here, so the script learns of it at once and
// nothing is queued; the renderer checks again when it makes the file.
void Engine_screenshot(WrenVM* vm)
{
    const char* path = ReadString(vm, 1);
    if (path == nullptr || path[0] == '\0')
    {
        wrenSetSlotBool(vm, 0, false);
        return;
    }
    WrenVm& host = HostOf(vm);
    // The cheap refusal first: a script asking every call need not cost a walk over the disk each time.
    const char* problem = nullptr;
    if (host.screenshotRequested)
        problem = "a screenshot is already requested in this frame";
    else if (host.screenshotFolder.empty())
        problem = GameScreenshotPathProblem(path);
    else
        problem = GameScreenshotLocationProblem(host.screenshotFolder, path);
    if (problem != nullptr)
    {
        ORVEL_WARN("Engine.screenshot(path): '{}' refused: {}", path, problem);
        wrenSetSlotBool(vm, 0, false);
        return;
    }
    host.screenshotRequested = true;
    host.screenshotPath = path;
    wrenSetSlotBool(vm, 0, true);
}

constexpr std::array s_methods{
    WrenMethodBinding{"Engine", Static, "Name()", Guarded<Engine_Name>},
    WrenMethodBinding{"Engine", Static, "Version()", Guarded<Engine_Version>},
    WrenMethodBinding{"Engine", Static, "VersionYear()", Guarded<Engine_VersionYear>},
    WrenMethodBinding{"Engine", Static, "VersionMonth()", Guarded<Engine_VersionMonth>},
    WrenMethodBinding{"Engine", Static, "VersionPatch()", Guarded<Engine_VersionPatch>},
    WrenMethodBinding{"Engine", Static, "screenshot(_)", Guarded<Engine_screenshot>},
};

} // namespace

const WrenBindingFamily EngineFamily{"engine", s_methods, {}};

} // namespace Orvel3D
