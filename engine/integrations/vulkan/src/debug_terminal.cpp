// The debug terminal and the GUI frame around it: VulkanRenderer's members for events, the GUI frame's begin and
// end, the terminal window, its log and commands, and the overlay record.
#include "debug_terminal.h"

#include "vulkan_renderer.h"

#include "nuklear.h"

#include <algorithm>
#include <cstring>

namespace Orvel3D
{
namespace
{

constexpr const char* EmptyLogHint = "Log output (toggle with `). Type a command and press Enter.";
constexpr float CommandRowHeight = 22.0f;
constexpr float LogLineHeight = 20.0f;
constexpr float ButtonWidth = 70.0f;

void appendLine(std::deque<std::string>& log, std::string line)
{
    log.push_back(std::move(line));
    while (log.size() > TerminalMaxLogLines)
        log.pop_front();
}

} // namespace

void AppendTerminalLogText(std::deque<std::string>& log, const std::string& text)
{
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
            appendLine(log, text.substr(start, lineEnd - start));
        start = lineEnd + 1;
    }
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

void VulkanRenderer::showOverlay(const std::string& title, const std::string& message)
{
    overlayVisible = true;
    overlayTitle = title;
    overlayMessage = message;
}

void VulkanRenderer::hideOverlay()
{
    overlayVisible = false;
    overlayTitle.clear();
    overlayMessage.clear();
    reloadRequested = false;
}

void VulkanRenderer::setTerminalEnabled(bool enabled)
{
    terminalEnabled = enabled;
    if (!enabled)
        hide_terminal();
}

void VulkanRenderer::setTerminalCommands(std::vector<std::pair<std::string, std::string>> commands)
{
    terminalCommands = std::move(commands);
}

void VulkanRenderer::setTerminalCommandCallback(std::function<void(const std::string&)> callback)
{
    terminalCommandCallback = std::move(callback);
}

void VulkanRenderer::appendTerminalLog(Orvel::Logger::LogLevel, const std::string& line)
{
    AppendTerminalLogText(terminalLog, line);
}

bool VulkanRenderer::consumeReloadRequested()
{
    const bool requested = reloadRequested;
    reloadRequested = false;
    return requested;
}

void VulkanRenderer::hide_terminal()
{
    terminalVisible = false;
    terminalInput[0] = '\0';
}

void VulkanRenderer::processEvent(const SDL_Event* event)
{
    if (event == nullptr)
        return;
    if (event->type == SDL_EVENT_KEY_DOWN && event->key.scancode == TerminalToggleScancode && terminalEnabled)
    {
        if (terminalVisible)
            hide_terminal();
        else
            terminalVisible = true;
    }
    if (!nuklear)
        return;
    PendingEvent pending{*event, {}};
    if (event->type == SDL_EVENT_TEXT_INPUT && event->text.text != nullptr)
        pending.text = event->text.text;
    pendingEvents.push_back(std::move(pending));
}

// The frame's input is complete before any window is laid out: Nuklear measures the mouse movement when input
// ends, and window and scrollbar drags read that movement while the windows are laid out.
void VulkanRenderer::nuklearBeginFrame()
{
    if (nuklear)
    {
        nuklear->beginFrame(frameDeltaSeconds);
        const float density = window != nullptr ? SDL_GetWindowPixelDensity(window) : 1.0f;
        for (PendingEvent& pending : pendingEvents)
        {
            if (pending.event.type == SDL_EVENT_TEXT_INPUT)
                pending.event.text.text = pending.text.c_str();
            nuklear->feedEvent(GuiEventInPixels(pending.event, density));
        }
        nuklear->endFrame();
    }
    pendingEvents.clear();
}

nk_context* VulkanRenderer::nuklearContext() const
{
    return nuklear ? nuklear->context() : nullptr;
}

void VulkanRenderer::closeOpenNuklearLayout()
{
    nk_context* ctx = nuklearContext();
    if (ctx != nullptr && ctx->current != nullptr)
        nk_end(ctx);
}

void VulkanRenderer::nuklearEndFrame()
{
    // The input already ended in nuklearBeginFrame. Ending it again after the layout only drops a drag that a
    // press and release within this one frame started; the frame's drawing is consumed by `draw`.
    if (nuklear)
        nuklear->endFrame();
}

// The window's rows in order: the scrolled log, then the command line with its three buttons. What the row's
// widgets asked for runs after the window has ended, so that a command's callback (which may run game code, and
// game code may build GUI) never runs inside the terminal's window.
void VulkanRenderer::buildTerminalUI()
{
    nk_context* ctx = nuklearContext();
    if (ctx == nullptr || !terminalVisible)
        return;
    const float width = static_cast<float>(swapchain.swapchainExtent.width);
    const float height = static_cast<float>(swapchain.swapchainExtent.height);
    const nk_flags flags = NK_WINDOW_BORDER | NK_WINDOW_MOVABLE | NK_WINDOW_TITLE | NK_WINDOW_CLOSABLE;
    // A script window left open (a missing endWindow) would make the terminal's begin fail, which reads as its
    // close button: the terminal could never be shown. End that window first.
    closeOpenNuklearLayout();
    if (!nk_begin(ctx, "Terminal", nk_rect(0.0f, 0.0f, width, height), flags))
    {
        hide_terminal();
        nk_end(ctx);
        return;
    }
    const struct nk_rect region = nk_window_get_content_region(ctx);
    nk_layout_row_dynamic(ctx, std::max(0.0f, region.h - CommandRowHeight - 8.0f), 1);
    if (nk_group_scrolled_offset_begin(ctx, &terminalScroll.x, &terminalScroll.y, "Log", NK_WINDOW_BORDER))
    {
        nk_layout_row_dynamic(ctx, LogLineHeight, 1);
        if (terminalLog.empty())
            nk_label(ctx, EmptyLogHint, NK_TEXT_LEFT);
        for (const std::string& line : terminalLog)
            nk_label_wrap(ctx, line.c_str());
        nk_group_scrolled_end(ctx);
    }
    nk_layout_row_template_begin(ctx, CommandRowHeight);
    nk_layout_row_template_push_dynamic(ctx);
    nk_layout_row_template_push_static(ctx, ButtonWidth);
    nk_layout_row_template_push_static(ctx, ButtonWidth);
    nk_layout_row_template_push_static(ctx, ButtonWidth);
    nk_layout_row_template_end(ctx);
    const nk_flags edit = nk_edit_string_zero_terminated(ctx, NK_EDIT_FIELD | NK_EDIT_SIG_ENTER, terminalInput,
                                                         static_cast<int>(TerminalInputBytes), nk_filter_default);
    const bool isExecutePressed = nk_button_label(ctx, "Execute");
    const bool isReloadPressed = nk_button_label(ctx, "Reload");
    const bool isClosePressed = nk_button_label(ctx, "Close");
    nk_end(ctx);

    // Enter and "Execute" in one frame submit twice; the second finds the line empty and does nothing.
    if ((edit & NK_EDIT_COMMITED) != 0)
        submit_terminal_command();
    if (isExecutePressed)
        submit_terminal_command();
    if (isReloadPressed)
        reloadRequested = true;
    if (isClosePressed)
        hide_terminal();
}

void VulkanRenderer::submit_terminal_command()
{
    terminalInput[TerminalInputBytes - 1] = '\0';
    const std::string command = TrimTerminalCommand(terminalInput);
    terminalInput[0] = '\0';
    if (command.empty())
        return;
    AppendTerminalLogText(terminalLog, "> " + command);
    // A copy runs, so that a callback that installs a new callback does not destroy itself while it runs.
    const std::function<void(const std::string&)> callback = terminalCommandCallback;
    if (callback)
        callback(command);
}

} // namespace Orvel3D
