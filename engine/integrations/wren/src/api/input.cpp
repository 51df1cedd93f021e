// The Input bindings: every query reads the snapshot the host hands over each frame; without one (the first
// load's init() runs before the first frame) every query gives 0 or false.
#include "wren/wren_api.h"

#include "wren/wren_slots.h"

#include <array>

namespace Orvel3D
{

namespace
{

// The pointer is read from the host on every call rather than kept, so each query sees whatever
// snapshot the host set most recently.
const InputState* snapshot(WrenVM* vm)
{
    return HostOf(vm).input;
}

// Takes a pointer to a float member, so each numeric query is a one-line binding; the float is
// widened to double for Wren, e.g. a mouseX of 12.5f reads as 12.5.
void setNumber(WrenVM* vm, float InputState::*field)
{
    const InputState* input = snapshot(vm);
    wrenSetSlotDouble(vm, 0, input != nullptr ? static_cast<double>(input->*field) : 0.0);
}

void setFlag(WrenVM* vm, bool InputState::*field)
{
    const InputState* input = snapshot(vm);
    // The && short-circuits, so a null snapshot gives false before the member is read.
    wrenSetSlotBool(vm, 0, input != nullptr && input->*field);
}

// Mouse buttons by index: 0 left, 1 right, 2 middle.
void setButtonHeld(WrenVM* vm, size_t button)
{
    // Callers pass only the constants 0, 1 and 2, so no range check is made on mouseButtons here.
    const InputState* input = snapshot(vm);
    wrenSetSlotBool(vm, 0, input != nullptr && input->mouseButtons[button]);
}

void setButtonJustPressed(WrenVM* vm, size_t button)
{
    const InputState* input = snapshot(vm);
    // mouseButtonJustPressed takes an int, hence the cast from the size_t index.
    wrenSetSlotBool(vm, 0, input != nullptr && input->mouseButtonJustPressed(static_cast<int>(button)));
}

// The scancode SDL gives the key name in slot 1; SDL_SCANCODE_UNKNOWN for a non-String or an unknown name.
SDL_Scancode scancodeArgument(WrenVM* vm)
{
    const char* name = ReadString(vm, 1);
    // A name SDL does not know also gives SDL_SCANCODE_UNKNOWN, so a misspelt name and a
    // non-String end up the same.
    return name != nullptr ? SDL_GetScancodeFromName(name) : SDL_SCANCODE_UNKNOWN;
}

void Input_mouseX(WrenVM* vm)
{
    setNumber(vm, &InputState::mouseX);
}

void Input_mouseY(WrenVM* vm)
{
    setNumber(vm, &InputState::mouseY);
}

void Input_mouseLeft(WrenVM* vm)
{
    setButtonHeld(vm, 0);
}

void Input_mouseRight(WrenVM* vm)
{
    setButtonHeld(vm, 1);
}

void Input_mouseMiddle(WrenVM* vm)
{
    setButtonHeld(vm, 2);
}

void Input_mouseJustPressedLeft(WrenVM* vm)
{
    setButtonJustPressed(vm, 0);
}

void Input_mouseJustPressedRight(WrenVM* vm)
{
    setButtonJustPressed(vm, 1);
}

void Input_mouseWheelX(WrenVM* vm)
{
    setNumber(vm, &InputState::wheelX);
}

void Input_mouseWheelY(WrenVM* vm)
{
    setNumber(vm, &InputState::wheelY);
}

void Input_key(WrenVM* vm)
{
    const InputState* input = snapshot(vm);
    const SDL_Scancode scancode = scancodeArgument(vm);
    // An unknown scancode gives false before the snapshot's key state is asked at all.
    wrenSetSlotBool(vm, 0, input != nullptr && scancode != SDL_SCANCODE_UNKNOWN && input->key(scancode));
}

void Input_keyJustPressed(WrenVM* vm)
{
    const InputState* input = snapshot(vm);
    const SDL_Scancode scancode = scancodeArgument(vm);
    wrenSetSlotBool(vm, 0, input != nullptr && scancode != SDL_SCANCODE_UNKNOWN && input->keyJustPressed(scancode));
}

void Input_modShift(WrenVM* vm)
{
    setFlag(vm, &InputState::shift);
}

void Input_modCtrl(WrenVM* vm)
{
    setFlag(vm, &InputState::ctrl);
}

void Input_modAlt(WrenVM* vm)
{
    setFlag(vm, &InputState::alt);
}

void Input_gamepadCount(WrenVM* vm)
{
    const InputState* input = snapshot(vm);
    // slotsUsed goes to Wren as a Number; without a snapshot the count is 0.
    wrenSetSlotDouble(vm, 0, input != nullptr ? input->slotsUsed : 0);
}

// The connected pad of the player in slot 1, or null.
const GamepadState* gamepadArgument(WrenVM* vm)
{
    const InputState* input = snapshot(vm);
    // The player index is read as an int32 and passed as it is to InputState::gamepad; a null
    // result makes every pad query read false or 0.
    return input != nullptr ? input->gamepad(ReadInt32(vm, 1)) : nullptr;
}

void Input_gamepadButton(WrenVM* vm)
{
    const GamepadState* pad = gamepadArgument(vm);
    const int32_t button = ReadInt32(vm, 2);
    // The bound comes from a temporary GamepadState, so it follows the size of buttons; a negative
    // index or one equal to that size reads false and is never used to index.
    const bool inRange = button >= 0 && button < static_cast<int32_t>(GamepadState{}.buttons.size());
    wrenSetSlotBool(vm, 0, pad != nullptr && inRange && pad->buttons[static_cast<size_t>(button)]);
}

void Input_gamepadAxis(WrenVM* vm)
{
    const GamepadState* pad = gamepadArgument(vm);
    const int32_t axis = ReadInt32(vm, 2);
    // The same bound check as for buttons, against the size of axes; an index out of range, or no
    // pad, gives 0.0.
    const bool inRange = axis >= 0 && axis < static_cast<int32_t>(GamepadState{}.axes.size());
    wrenSetSlotDouble(vm, 0,
                      pad != nullptr && inRange ? static_cast<double>(pad->axes[static_cast<size_t>(axis)]) : 0.0);
}

// Each entry maps a Wren signature of class Input to its function, wrapped in Guarded; the
// signature strings must match the foreign static method declarations in Wren exactly, or the
// method is not bound.
constexpr std::array s_methods{
    WrenMethodBinding{"Input", Static, "mouseX()", Guarded<Input_mouseX>},
    WrenMethodBinding{"Input", Static, "mouseY()", Guarded<Input_mouseY>},
    WrenMethodBinding{"Input", Static, "mouseLeft()", Guarded<Input_mouseLeft>},
    WrenMethodBinding{"Input", Static, "mouseRight()", Guarded<Input_mouseRight>},
    WrenMethodBinding{"Input", Static, "mouseMiddle()", Guarded<Input_mouseMiddle>},
    WrenMethodBinding{"Input", Static, "mouseJustPressedLeft()", Guarded<Input_mouseJustPressedLeft>},
    WrenMethodBinding{"Input", Static, "mouseJustPressedRight()", Guarded<Input_mouseJustPressedRight>},
    WrenMethodBinding{"Input", Static, "mouseWheelX()", Guarded<Input_mouseWheelX>},
    WrenMethodBinding{"Input", Static, "mouseWheelY()", Guarded<Input_mouseWheelY>},
    WrenMethodBinding{"Input", Static, "key(_)", Guarded<Input_key>},
    WrenMethodBinding{"Input", Static, "keyJustPressed(_)", Guarded<Input_keyJustPressed>},
    WrenMethodBinding{"Input", Static, "modShift()", Guarded<Input_modShift>},
    WrenMethodBinding{"Input", Static, "modCtrl()", Guarded<Input_modCtrl>},
    WrenMethodBinding{"Input", Static, "modAlt()", Guarded<Input_modAlt>},
    WrenMethodBinding{"Input", Static, "gamepadCount()", Guarded<Input_gamepadCount>},
    WrenMethodBinding{"Input", Static, "gamepadButton(_,_)", Guarded<Input_gamepadButton>},
    WrenMethodBinding{"Input", Static, "gamepadAxis(_,_)", Guarded<Input_gamepadAxis>},
};

} // namespace

// The family "input" binds methods only; its list of foreign classes is empty.
const WrenBindingFamily InputFamily{"input", s_methods, {}};

} // namespace Orvel3D
