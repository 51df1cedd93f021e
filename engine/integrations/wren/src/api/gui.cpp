// The Gui bindings. Only a window that the script itself began is ever ended here: a window of the host's (the
// terminal's, while a terminal command runs inside it) stays the host's.
#include "wren/api/gui.h"

#include "wren/wren_slots.h"

#include <nuklear.h>

#include <array>
#include <string>
#include <vector>

namespace Orvel3D
{

namespace
{

// Nuklear's window flags border and title, the text alignment left and vertically centred, and the flags of a
// field that signals Enter.
constexpr nk_flags ScriptWindowFlags = NK_WINDOW_BORDER | NK_WINDOW_TITLE;
constexpr nk_flags LabelAlignment = NK_TEXT_LEFT;
constexpr nk_flags EditFlags = NK_EDIT_FIELD | NK_EDIT_SIG_ENTER;
constexpr int32_t MaxEditBytes = 4096;

// The GUI context when the script's own window is open, else null: widgets draw only into that window.
nk_context* scriptWindow(WrenVM* vm)
{
    const WrenVm& host = HostOf(vm);
    return host.guiWindowOpen ? host.gui : nullptr;
}

// The text in `slot`, or the empty text when it holds no String.
const char* textArgument(WrenVM* vm, int slot)
{
    const char* text = ReadString(vm, slot);
    return text != nullptr ? text : "";
}

void Gui_beginWindow(WrenVM* vm)
{
    WrenVm& host = HostOf(vm);
    nk_context* ctx = host.gui;
    // A window already open (the script's or the host's) makes this a nested begin, which Nuklear cannot do.
    if (ctx == nullptr || host.guiWindowOpen || ctx->current != nullptr)
    {
        wrenSetSlotBool(vm, 0, false);
        return;
    }
    const struct nk_rect bounds = nk_rect(ToFloat(ReadNumber(vm, 2)), ToFloat(ReadNumber(vm, 3)),
                                          ToFloat(ReadNumber(vm, 4)), ToFloat(ReadNumber(vm, 5)));
    const bool isShown = nk_begin(ctx, textArgument(vm, 1), bounds, ScriptWindowFlags) != 0;
    // A hidden window is begun too and must still be ended; a refused one (its name used twice) is not begun.
    host.guiWindowOpen = ctx->current != nullptr;
    wrenSetSlotBool(vm, 0, isShown);
}

void Gui_endWindow(WrenVM* vm)
{
    CloseScriptGuiWindow(HostOf(vm));
}

void Gui_layoutRowDynamic(WrenVM* vm)
{
    if (nk_context* ctx = scriptWindow(vm))
    {
        nk_layout_row_dynamic(ctx, ToFloat(ReadNumber(vm, 1)), ReadInt32(vm, 2));
    }
}

void Gui_label(WrenVM* vm)
{
    if (nk_context* ctx = scriptWindow(vm))
    {
        nk_label(ctx, textArgument(vm, 1), LabelAlignment);
    }
}

void Gui_buttonLabel(WrenVM* vm)
{
    nk_context* ctx = scriptWindow(vm);
    wrenSetSlotBool(vm, 0, ctx != nullptr && nk_button_label(ctx, textArgument(vm, 1)) != 0);
}

// Draws a field over a copy of the text cut to `maxLen` bytes and returns the edited copy; outside a window, or
// with a length outside 1 to 4096, the text comes back unchanged and nothing is drawn.
// The length of the longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
// character: a character that does not fit is left out whole. Only up to three continuation bytes are
// stepped over (a character has at most four bytes), so text that is not UTF-8 is cut at the byte limit.
size_t utf8PrefixLength(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    // Stepped over three continuation bytes without reaching a lead byte: not UTF-8, keep the byte limit.
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        return limit;
    return cut;
}

void Gui_editString(WrenVM* vm)
{
    nk_context* ctx = scriptWindow(vm);
    const int32_t maxLen = ReadInt32(vm, 2);
    const std::string current = textArgument(vm, 1);
    if (ctx == nullptr || maxLen < 1 || maxLen > MaxEditBytes)
    {
        wrenSetSlotString(vm, 0, current.c_str());
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(maxLen) + 1, '\0');
    current.copy(buffer.data(), utf8PrefixLength(current, static_cast<size_t>(maxLen)));
    const nk_flags events =
        nk_edit_string_zero_terminated(ctx, EditFlags, buffer.data(), maxLen + 1, nk_filter_default);
    HostOf(vm).lastEditCommitted = (events & NK_EDIT_COMMITED) != 0;
    wrenSetSlotString(vm, 0, buffer.data());
}

void Gui_lastEditCommitted(WrenVM* vm)
{
    wrenSetSlotBool(vm, 0, HostOf(vm).lastEditCommitted);
}

constexpr std::array s_methods{
    WrenMethodBinding{"Gui", Static, "beginWindow(_,_,_,_,_)", Guarded<Gui_beginWindow>},
    WrenMethodBinding{"Gui", Static, "endWindow()", Guarded<Gui_endWindow>},
    WrenMethodBinding{"Gui", Static, "layoutRowDynamic(_,_)", Guarded<Gui_layoutRowDynamic>},
    WrenMethodBinding{"Gui", Static, "label(_)", Guarded<Gui_label>},
    WrenMethodBinding{"Gui", Static, "buttonLabel(_)", Guarded<Gui_buttonLabel>},
    WrenMethodBinding{"Gui", Static, "editString(_,_)", Guarded<Gui_editString>},
    WrenMethodBinding{"Gui", Static, "lastEditCommitted()", Guarded<Gui_lastEditCommitted>},
};

} // namespace

void CloseScriptGuiWindow(ScriptContext& context)
{
    if (context.guiWindowOpen && context.gui != nullptr)
    {
        nk_end(context.gui);
    }
    context.guiWindowOpen = false;
}

const WrenBindingFamily GuiFamily{"gui", s_methods, {}};

} // namespace Orvel3D
