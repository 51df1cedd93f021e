// The debug terminal and the error overlay: the log the terminal keeps (newest 500 lines), its command line, the
// game's commands and the callback for entered ones, the reload request, the error overlay record, and laying
// out their two GUI windows. The renderer owns one and calls it from its GUI frame; the terminal draws nothing
// itself, holds no GUI context and never logs (it is the logger's sink).
#pragma once

#include "log/logger.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct nk_context;

namespace Orvel3D
{

// The most log lines the terminal keeps; older ones are dropped first.
inline constexpr size_t TerminalMaxLogLines = 500;

// The longest line the terminal keeps, in bytes; a longer one is cut at a UTF-8 boundary and ends in "...". A
// script can log a string as large as its heap: five hundred of those would otherwise be kept outside any budget.
inline constexpr size_t TerminalMaxLineBytes = 4096;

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

// Who an input event is for, as the terminal sees it.
enum class TerminalEventRoute
{
    Everyone, // the game's input and the GUI
    GuiOnly,  // the GUI, where the terminal's command line takes it; not the game's input
    Nobody,   // the terminal's own: the toggle key and the text it types
};

// Adds `text` to `log`: trailing line feeds and carriage returns are removed, the rest is split at each line feed
// and every non-empty piece becomes one line, cut to TerminalMaxLineBytes; the oldest lines are dropped beyond
// TerminalMaxLogLines. Returns how many lines were dropped.
size_t AppendTerminalLogText(std::deque<std::string>& log, const std::string& text);

// `command` without blanks, tabs, line feeds and carriage returns at either end.
std::string TrimTerminalCommand(const std::string& command);

class DebugTerminal
{
public:
    using CommandList = std::vector<std::pair<std::string, std::string>>;

    // Whether the toggle key may show the terminal; disabling also hides it and empties the command line.
    void setEnabled(bool enabled);
    [[nodiscard]] bool isEnabled() const { return enabled; }
    // Whether the terminal window is laid out; the host switches SDL text input on while it is.
    [[nodiscard]] bool isVisible() const { return visible; }

    // The game's commands as (name, description) pairs; kept for the host, not shown.
    void setCommands(CommandList list) { commands = std::move(list); }
    [[nodiscard]] const CommandList& commandList() const { return commands; }
    // Receives every entered command, trimmed and not empty. An empty callable removes it.
    void setCommandCallback(std::function<void(const std::string&)> callback) { commandCallback = std::move(callback); }

    // Adds log text (the logger's sink target): one line per non-empty line of `text`, trailing line breaks
    // dropped, the newest 500 lines kept. `level` is not used. Never logs.
    void appendLog(Orvel::Logger::LogLevel level, const std::string& text);
    [[nodiscard]] const std::deque<std::string>& logLines() const { return log; }
    // The command being typed.
    [[nodiscard]] const char* commandLine() const { return input; }

    // Asks the host for a project reload (the "Reload" button, or the host's own "reload" command).
    void requestReload() { isReloadRequested = true; }
    // True once after a reload was requested, which it clears.
    bool consumeReloadRequested();

    // Keeps an error title and text (a project that failed to load), shown in a window of its own until
    // `hideOverlay`.
    void showOverlay(const std::string& title, const std::string& message);
    // Clears the overlay record and drops a pending reload request (a load that succeeded supersedes it).
    void hideOverlay();
    [[nodiscard]] bool isOverlayVisible() const { return overlayVisible; }
    [[nodiscard]] const std::string& overlayTitle() const { return overlayHeading; }
    [[nodiscard]] const std::string& overlayMessage() const { return overlayText; }

    // The toggle: a key-down of the grave-accent key (repeats included) shows or hides the terminal while it is
    // enabled. Returns who else the event is for: while the terminal is enabled the toggle key and the text it
    // types are its own; while it is visible its command line has the keyboard, so key and text events go to the
    // GUI alone. Everything else (mouse, gamepads, window events) is for everyone.
    TerminalEventRoute handleEvent(const SDL_Event& event);

    // Lays out the overlay (when shown) and then the terminal (when visible) in `ctx` for a `width` x `height`
    // framebuffer: the terminal's log, its command line, "Execute", "Reload" and "Close". The window covers the
    // framebuffer, again after each change of its size; the log shows its newest lines unless the reader has
    // scrolled up. What the terminal's
    // widgets asked for runs after its window has ended, so that a command's callback (which may run game code,
    // and game code may build GUI) never runs inside it. A null `ctx` does nothing.
    void buildUI(nk_context* ctx, float width, float height);

private:
    void hide();
    void submitCommand();
    void buildOverlay(nk_context* ctx, float width, float height);
    void buildLog(nk_context* ctx);
    float expectedBottom(nk_context* ctx) const;
    void addLogText(const std::string& text);

    bool enabled = true;
    bool visible = false;
    bool isReloadRequested = false;
    // The command line asks for the keyboard in the next layout (the terminal opened, a command was entered).
    bool isFocusWanted = false;
    // The last event was a key-down of the toggle key: the text it types comes next.
    bool isToggleTextPending = false;
    char input[TerminalInputBytes] = {};
    std::deque<std::string> log;
    TerminalScroll scroll;
    // The log shows its newest lines: set when the terminal opens, cleared while the reader has scrolled up.
    bool isFollowing = true;
    // What the last layout of the log measured: its scroll offset at the bottom, the height of its lines from
    // the first one's top to the last one's bottom, where each line began (from the first one's top), the space
    // between rows, the visible height and the width that lines wrap in.
    uint32_t bottomOffset = 0;
    float contentHeight = 0.0f;
    std::vector<float> lineTops;
    float rowSpacing = 0.0f;
    float logViewHeight = 0.0f;
    float lineWidth = 0.0f;
    // Lines dropped from the front of the log and added at its end since that layout.
    size_t droppedLines = 0;
    size_t addedLines = 0;
    // The picture size that the window was last fitted to.
    float fittedWidth = 0.0f;
    float fittedHeight = 0.0f;
    CommandList commands;
    std::function<void(const std::string&)> commandCallback;
    bool overlayVisible = false;
    std::string overlayHeading;
    std::string overlayText;
};

} // namespace Orvel3D
