#include "debug_terminal.h"

#include "nuklear.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvel3D
{
namespace
{

constexpr const char* EmptyLogHint = "Log output (toggle with `). Type a command and press Enter.";
constexpr float CommandRowHeight = 22.0f;
constexpr float LogLineHeight = 20.0f;
constexpr float ButtonWidth = 70.0f;
// Room below the last of several wrapped lines, as a one-line row leaves below its text.
constexpr float WrapSlack = 4.0f;
// The overlay's window: centred, at most this size and leaving a margin of the game's picture around it.
constexpr float OverlayWidth = 480.0f;
constexpr float OverlayHeight = 240.0f;
constexpr float OverlayShare = 0.9f;
// Far beyond any log: 500 lines of TerminalMaxLineBytes each, wrapped a character to a row.
constexpr float MaxLogOffset = 1.0e9f;

size_t appendLine(std::deque<std::string>& log, std::string line)
{
    log.push_back(std::move(line));
    size_t dropped = 0;
    for (; log.size() > TerminalMaxLogLines; ++dropped)
        log.pop_front();
    return dropped;
}

// The height of the row that shows `line` in a column `width` pixels wide: as tall as its wrapped lines need,
// and at least one log row, so that a long line shows whole instead of its first row only.
float lineRowHeight(nk_context* ctx, const std::string& line, float width)
{
    const int length = static_cast<int>(std::min<size_t>(line.size(), 1u << 30));
    return std::max(LogLineHeight, nk_text_wrap_height(ctx, line.data(), length, width) + WrapSlack);
}

// One line of text in its own row. Returns the row's rectangle.
struct nk_rect wrappedLine(nk_context* ctx, const std::string& line)
{
    nk_layout_row_dynamic(ctx, lineRowHeight(ctx, line, nk_window_get_content_region(ctx).w), 1);
    const struct nk_rect row = nk_widget_bounds(ctx);
    nk_text_wrap(ctx, line.data(), static_cast<int>(std::min<size_t>(line.size(), 1u << 30)));
    return row;
}

// The text from `start` to `end`, cut to TerminalMaxLineBytes at a UTF-8 boundary with "..." after it.
std::string cappedLine(const std::string& text, size_t start, size_t end)
{
    if (end - start <= TerminalMaxLineBytes)
        return text.substr(start, end - start);
    size_t cut = start + TerminalMaxLineBytes - 3;
    // Step back over continuation bytes (10xxxxxx) so that no character is split.
    while (cut > start && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(start, cut - start) + "...";
}

// A script window left open (a missing endWindow) would make the next begin fail, which reads as a close
// button: the terminal could never be shown. End that window first.
void endOpenWindow(nk_context* ctx)
{
    if (ctx->current != nullptr)
        nk_end(ctx);
}

} // namespace

size_t AppendTerminalLogText(std::deque<std::string>& log, const std::string& text)
{
    size_t dropped = 0;
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    size_t start = 0;
    while (start < end)
    {
        size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos || lineEnd > end)
            lineEnd = end;
        if (lineEnd > start)
            dropped += appendLine(log, cappedLine(text, start, lineEnd));
        start = lineEnd + 1;
    }
    return dropped;
}

std::string TrimTerminalCommand(const std::string& command)
{
    const char* blanks = " \t\n\r";
    const size_t first = command.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const size_t last = command.find_last_not_of(blanks);
    return command.substr(first, last - first + 1);
}

void DebugTerminal::setEnabled(bool isOn)
{
    enabled = isOn;
    if (!isOn)
        hide();
}

void DebugTerminal::appendLog(Orvel::Logger::LogLevel, const std::string& text)
{
    addLogText(text);
}

void DebugTerminal::addLogText(const std::string& text)
{
    const size_t before = log.size();
    const size_t dropped = AppendTerminalLogText(log, text);
    droppedLines += dropped;
    addedLines += log.size() + dropped - before;
}

bool DebugTerminal::consumeReloadRequested()
{
    const bool requested = isReloadRequested;
    isReloadRequested = false;
    return requested;
}

void DebugTerminal::showOverlay(const std::string& title, const std::string& message)
{
    overlayVisible = true;
    overlayHeading = title;
    overlayText = message;
}

void DebugTerminal::hideOverlay()
{
    overlayVisible = false;
    overlayHeading.clear();
    overlayText.clear();
    isReloadRequested = false;
}

TerminalEventRoute DebugTerminal::handleEvent(const SDL_Event& event)
{
    // SDL sends a key's text (for the toggle key a grave accent, or what the keyboard layout puts there) as the
    // event right after its key-down; a toggle key that types nothing (a dead key) leaves the next event alone.
    const bool isToggleText = isToggleTextPending && event.type == SDL_EVENT_TEXT_INPUT;
    isToggleTextPending = false;
    if (isToggleText)
        return TerminalEventRoute::Nobody;
    const bool isKey = event.type == SDL_EVENT_KEY_DOWN || event.type == SDL_EVENT_KEY_UP;
    if (isKey && event.key.scancode == TerminalToggleScancode && enabled)
    {
        if (event.type == SDL_EVENT_KEY_DOWN)
        {
            if (visible)
                hide();
            else
            {
                visible = true;
                isFocusWanted = true;
                isFollowing = true;
            }
            isToggleTextPending = true;
        }
        return TerminalEventRoute::Nobody;
    }
    const bool isTyping = isKey || event.type == SDL_EVENT_TEXT_INPUT || event.type == SDL_EVENT_TEXT_EDITING;
    return visible && isTyping ? TerminalEventRoute::GuiOnly : TerminalEventRoute::Everyone;
}

void DebugTerminal::hide()
{
    visible = false;
    input[0] = '\0';
    isFocusWanted = false;
}

// The overlay first, so that the terminal (laid out later) stays above it when both are shown.
void DebugTerminal::buildUI(nk_context* ctx, float width, float height)
{
    if (ctx == nullptr || (!visible && !overlayVisible))
        return;
    endOpenWindow(ctx);
    if (overlayVisible)
        buildOverlay(ctx, width, height);
    if (!visible)
        return;
    const nk_flags flags = NK_WINDOW_BORDER | NK_WINDOW_MOVABLE | NK_WINDOW_TITLE | NK_WINDOW_CLOSABLE;
    // The window covers the picture, and covers it again when the picture changes size (a moved terminal
    // included), so that its command line and buttons never end up outside.
    if (width != fittedWidth || height != fittedHeight)
    {
        nk_window_set_bounds(ctx, "Terminal", nk_rect(0.0f, 0.0f, width, height));
        fittedWidth = width;
        fittedHeight = height;
    }
    // Only the front window takes keys: an overlay that a failed reload just opened would otherwise take them.
    if (isFocusWanted)
        nk_window_set_focus(ctx, "Terminal");
    if (!nk_begin(ctx, "Terminal", nk_rect(0.0f, 0.0f, width, height), flags))
    {
        hide();
        nk_end(ctx);
        return;
    }
    const struct nk_rect region = nk_window_get_content_region(ctx);
    nk_layout_row_dynamic(ctx, std::max(0.0f, region.h - CommandRowHeight - 8.0f), 1);
    buildLog(ctx);
    nk_layout_row_template_begin(ctx, CommandRowHeight);
    nk_layout_row_template_push_dynamic(ctx);
    nk_layout_row_template_push_static(ctx, ButtonWidth);
    nk_layout_row_template_push_static(ctx, ButtonWidth);
    nk_layout_row_template_push_static(ctx, ButtonWidth);
    nk_layout_row_template_end(ctx);
    // The command line takes the keyboard when the terminal opens and again after each command, so that the
    // next one can be typed without clicking the field (a click on "Execute" moves the focus to the button).
    if (isFocusWanted)
        nk_edit_focus(ctx, NK_EDIT_FIELD);
    isFocusWanted = false;
    const nk_flags edit = nk_edit_string_zero_terminated(ctx, NK_EDIT_FIELD | NK_EDIT_SIG_ENTER, input,
                                                         static_cast<int>(TerminalInputBytes), nk_filter_default);
    const bool isExecutePressed = nk_button_label(ctx, "Execute");
    const bool isReloadPressed = nk_button_label(ctx, "Reload");
    const bool isClosePressed = nk_button_label(ctx, "Close");
    nk_end(ctx);

    // Enter and "Execute" in one frame submit twice; the second finds the line empty and does nothing.
    if ((edit & NK_EDIT_COMMITED) != 0)
        submitCommand();
    if (isExecutePressed)
        submitCommand();
    if (isReloadPressed)
        isReloadRequested = true;
    if (isClosePressed)
        hide();
}

// The scrolled log. It follows the newest line (shows the bottom) until the reader scrolls up, and again once
// the reader scrolls back to the bottom.
void DebugTerminal::buildLog(nk_context* ctx)
{
    if (isFollowing)
        scroll.y = static_cast<uint32_t>(std::lround(expectedBottom(ctx)));
    else if (droppedLines > 0 && !lineTops.empty())
    {
        // The lines above the one being read moved up by the height of the dropped ones.
        const float shift = droppedLines < lineTops.size() ? lineTops[droppedLines] : lineTops.back();
        scroll.y -= std::min(scroll.y, static_cast<uint32_t>(std::lround(shift)));
    }
    droppedLines = 0;
    addedLines = 0;
    const uint32_t requested = scroll.y;
    if (!nk_group_scrolled_offset_begin(ctx, &scroll.x, &scroll.y, "Log", NK_WINDOW_BORDER))
        return;
    logViewHeight = nk_window_get_content_region(ctx).h;
    lineWidth = nk_window_get_content_region(ctx).w;
    float top = 0.0f;
    float bottom = 0.0f;
    if (log.empty())
    {
        nk_layout_row_dynamic(ctx, LogLineHeight, 1);
        nk_label(ctx, EmptyLogHint, NK_TEXT_LEFT);
    }
    lineTops.clear();
    for (size_t i = 0; i < log.size(); ++i)
    {
        const struct nk_rect row = wrappedLine(ctx, log[i]);
        if (i == 0)
            top = row.y;
        else
            rowSpacing = row.y - bottom;
        lineTops.push_back(row.y - top);
        bottom = row.y + row.h;
    }
    nk_group_scrolled_end(ctx);
    contentHeight = bottom - top;
    bottomOffset = static_cast<uint32_t>(std::lround(std::clamp(contentHeight - logViewHeight, 0.0f, MaxLogOffset)));
    // The offset changed in the group: the reader scrolled (wheel, scroll keys, scrollbar), or it was cut to a
    // taller view. Following stops above the bottom and starts again at it (a pixel of rounding allowed).
    if (scroll.y != requested)
        isFollowing = static_cast<uint64_t>(scroll.y) + 1 >= bottomOffset;
}

// The log's bottom offset as it is now, so that lines that arrived since the last layout show in the frame
// that first lays them out: the last layout's content less the rows dropped from its front, plus the rows
// added at its end as that layout would have laid them out. Exact while the log keeps its size on screen; a
// resize is caught up by the next layout. Without a layout of two lines or more to go by, the last bottom.
float DebugTerminal::expectedBottom(nk_context* ctx) const
{
    const bool isMeasured = lineTops.size() >= 2 && droppedLines < lineTops.size() && addedLines <= log.size() &&
                            lineTops.size() - droppedLines + addedLines == log.size();
    if (!isMeasured)
        return static_cast<float>(bottomOffset);
    float height = contentHeight - lineTops[droppedLines];
    for (size_t i = log.size() - addedLines; i < log.size(); ++i)
        height += rowSpacing + lineRowHeight(ctx, log[i], lineWidth);
    return std::clamp(height - logViewHeight, 0.0f, MaxLogOffset);
}

// A window titled with the error's title, centred, the message wrapped line by line. It has no close button:
// the host hides it when a load succeeds.
void DebugTerminal::buildOverlay(nk_context* ctx, float width, float height)
{
    const float w = std::min(OverlayWidth, width * OverlayShare);
    const float h = std::min(OverlayHeight, height * OverlayShare * 0.7f);
    const char* title = overlayHeading.empty() ? "Error" : overlayHeading.c_str();
    const nk_flags flags = NK_WINDOW_BORDER | NK_WINDOW_MOVABLE | NK_WINDOW_TITLE;
    if (nk_begin_titled(ctx, "Error overlay", title, nk_rect((width - w) / 2, (height - h) / 2, w, h), flags))
    {
        std::deque<std::string> lines;
        AppendTerminalLogText(lines, overlayText);
        for (const std::string& line : lines)
            wrappedLine(ctx, line);
    }
    nk_end(ctx);
}

void DebugTerminal::submitCommand()
{
    input[TerminalInputBytes - 1] = '\0';
    const std::string command = TrimTerminalCommand(input);
    input[0] = '\0';
    isFocusWanted = true;
    if (command.empty())
        return;
    addLogText("> " + command);
    // A copy runs, so that a callback that installs a new callback does not destroy itself while it runs.
    const std::function<void(const std::string&)> callback = commandCallback;
    if (callback)
        callback(command);
}

} // namespace Orvel3D
