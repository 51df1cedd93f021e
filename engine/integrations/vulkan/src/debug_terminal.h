// The debug terminal's rules that need no GUI: the log it keeps (newest 500 lines) and how a typed command is
// cleaned before it is echoed and passed on. The terminal's window, its events and the GUI frame around it are
// members of VulkanRenderer, defined in debug_terminal.cpp; this header holds no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace Orvel3D
{

// The most log lines the terminal keeps; older ones are dropped first.
inline constexpr size_t TerminalMaxLogLines = 500;

// The SDL scancode of the key that shows and hides the terminal (the grave accent).
inline constexpr int TerminalToggleScancode = 53;

// The capacity of the command line in bytes, the terminating zero included.
inline constexpr size_t TerminalInputBytes = 256;

// The scroll offset of the terminal's log, kept between frames.
struct TerminalScroll
{
    uint32_t x = 0;
    uint32_t y = 0;
};

// Adds `text` to `log`: trailing line feeds and carriage returns are removed, the rest is split at each line feed
// and every non-empty piece becomes one line; the oldest lines are dropped beyond TerminalMaxLogLines.
void AppendTerminalLogText(std::deque<std::string>& log, const std::string& text);

// `command` without blanks, tabs, line feeds and carriage returns at either end.
std::string TrimTerminalCommand(const std::string& command);

} // namespace Orvel3D
