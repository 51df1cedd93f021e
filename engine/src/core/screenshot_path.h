// The rule for screenshot paths that a game asks for: relative to the project's folder and unable to climb out
// of it. Shared by the script binding, which refuses a bad path at once, and the renderer, which checks again
// before it writes. Silent: callers log.
#pragma once

#include <string>

namespace Orvel3D
{

// Why `requested` cannot be a game's screenshot path, or null when it can: it must be non-empty, relative (no
// leading "/" or "\", no drive letter) and free of ".." components, so that joined to the project's folder it
// names a file below that folder. The text is static.
const char* GameScreenshotPathProblem(const std::string& requested);

} // namespace Orvel3D
