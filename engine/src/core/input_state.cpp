/*
 * Keeps the input snapshot current from SDL events and rolls it over between frames. feedEvent
 * sends each event kind to a small handler, which updates held state and, through applyButton, the
 * per-frame press and release flags. endFrame then copies the current state into the previous one
 * and clears those flags and the wheel. The just-pressed and just-released queries combine both
 * sources, so a press counts whether an event recorded it or it shows only as a difference between
 * held and previous state.
 */
#include "core/input_state.h"

#include <algorithm>

namespace Orvel3D
{
namespace
{

// Sets a held flag from an event and remembers the change: several events may arrive between two frames, and
// the held flag alone would lose a press that a release undid before the script looked.
void applyButton(bool& held, bool down, bool& pressed, bool& released)
{
    // A repeat (down while already held), or an up while already up, sets neither flag. Example:
    // down then up before the frame ends leaves held false, but pressed and released both true.
    if (down && !held)
        pressed = true;
    else if (!down && held)
        released = true;
    held = down;
}

} // namespace

void InputState::feedEvent(const SDL_Event* event)
{
    if (!event)
        return;
    switch (event->type)
    {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        feedKey(event->key);
        break;
    case SDL_EVENT_MOUSE_MOTION:
        mouseX = event->motion.x;
        mouseY = event->motion.y;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        feedMouseButton(event->button);
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        wheelX = event->wheel.x;
        wheelY = event->wheel.y;
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        addGamepad(static_cast<std::int32_t>(event->gdevice.which));
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        removeGamepad(static_cast<std::int32_t>(event->gdevice.which));
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
        const std::int32_t id = static_cast<std::int32_t>(event->gaxis.which);
        // slotOf(0) would match a free slot, so instance id 0 is turned away first; events from a
        // pad that holds no slot are dropped.
        const int slot = id == 0 ? -1 : slotOf(id);
        // The raw value is divided by 32768, and the clamp keeps the result within -1 to 1
        // whatever the raw value is.
        if (slot >= 0 && event->gaxis.axis <= 5)
            gamepads[slot].axes[event->gaxis.axis] =
                std::clamp(static_cast<float>(event->gaxis.value) / 32768.0f, -1.0f, 1.0f);
        break;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
        const std::int32_t id = static_cast<std::int32_t>(event->gbutton.which);
        const int slot = id == 0 ? -1 : slotOf(id);
        if (slot >= 0 && event->gbutton.button <= 25)
        {
            GamepadState& pad = gamepads[slot];
            const int button = event->gbutton.button;
            applyButton(pad.buttons[button], event->gbutton.down, pad.pressedThisFrame[button],
                        pad.releasedThisFrame[button]);
        }
        break;
    }
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_MOTION:
        touchDownOrMove(event->tfinger);
        break;
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
        touchUp(event->tfinger);
        break;
    default:
        break;
    }
}

void InputState::beginFrame() {}

void InputState::endFrame()
{
    // The previous values are taken before the wheel is zeroed, so prevWheel holds that frame's
    // amount; the wheel never adds up, because each wheel event replaces it.
    prevMouseX = mouseX;
    prevMouseY = mouseY;
    prevWheelX = wheelX;
    prevWheelY = wheelY;
    prevMouseButtons = mouseButtons;
    prevKeys = keys;
    wheelX = 0.0f;
    wheelY = 0.0f;
    forgetPressesAndReleases();
    // Gamepad flags are cleared here because forgetPressesAndReleases touches only keys and mouse
    // buttons.
    for (GamepadState& pad : gamepads)
    {
        pad.pressedThisFrame.fill(false);
        pad.releasedThisFrame.fill(false);
    }
}

void InputState::clearKeyboardAndMouse()
{
    mouseButtons.fill(false);
    // The previous states are cleared too, so keyJustReleased and mouseButtonJustReleased report
    // no release for what the focus loss let go.
    prevMouseButtons.fill(false);
    forgetPressesAndReleases();
    releaseKeys();
}

void InputState::releaseKeys()
{
    keys.fill(false);
    prevKeys.fill(false);
    keysPressedThisFrame.fill(false);
    keysReleasedThisFrame.fill(false);
    shift = ctrl = alt = gui = false;
}

bool InputState::key(SDL_Scancode scancode) const
{
    const int index = static_cast<int>(scancode);
    return index >= 0 && index < KeyCount && keys[index];
}

bool InputState::keyJustPressed(SDL_Scancode scancode) const
{
    const int index = static_cast<int>(scancode);
    // Example: a key pressed and released within one frame ends with keys and prevKeys both false,
    // and only keysPressedThisFrame makes this true.
    return index >= 0 && index < KeyCount && (keysPressedThisFrame[index] || (keys[index] && !prevKeys[index]));
}

bool InputState::keyJustReleased(SDL_Scancode scancode) const
{
    const int index = static_cast<int>(scancode);
    return index >= 0 && index < KeyCount && (keysReleasedThisFrame[index] || (!keys[index] && prevKeys[index]));
}

bool InputState::mouseButtonJustPressed(int flag) const
{
    return flag >= 0 && flag < MouseButtonCount &&
           (mousePressedThisFrame[flag] || (mouseButtons[flag] && !prevMouseButtons[flag]));
}

bool InputState::mouseButtonJustReleased(int flag) const
{
    return flag >= 0 && flag < MouseButtonCount &&
           (mouseReleasedThisFrame[flag] || (!mouseButtons[flag] && prevMouseButtons[flag]));
}

bool InputState::gamepadButtonJustPressed(int slot, int button) const
{
    const GamepadState* pad = gamepad(slot);
    // Gamepads keep no previous-frame buttons, so only the event flags answer here.
    return pad && button >= 0 && button < static_cast<int>(pad->buttons.size()) && pad->pressedThisFrame[button];
}

bool InputState::gamepadButtonJustReleased(int slot, int button) const
{
    const GamepadState* pad = gamepad(slot);
    return pad && button >= 0 && button < static_cast<int>(pad->buttons.size()) && pad->releasedThisFrame[button];
}

const GamepadState* InputState::gamepad(int slot) const
{
    if (slot < 0 || slot >= GamepadSlots || !gamepads[slot].connected)
        return nullptr;
    return &gamepads[slot];
}

void InputState::feedKey(const SDL_KeyboardEvent& key)
{
    const int index = static_cast<int>(key.scancode);
    if (index >= 0 && index < KeyCount)
        applyButton(keys[index], key.down, keysPressedThisFrame[index], keysReleasedThisFrame[index]);
    // The modifier flags are recomputed from every key event's mod field, even for a scancode past
    // the table.
    shift = (key.mod & 0x0003) != 0;
    ctrl = (key.mod & 0x00C0) != 0;
    alt = (key.mod & 0x0300) != 0;
    gui = (key.mod & 0x0C00) != 0;
}

void InputState::feedMouseButton(const SDL_MouseButtonEvent& button)
{
    mouseX = button.x;
    mouseY = button.y;
    // SDL numbers left 1, middle 2, right 3, x1 4, x2 5; the snapshot keeps left, right, middle, x1, x2.
    static constexpr int FlagOfButton[] = {-1, 0, 2, 1, 3, 4};
    // Example: SDL's right button 3 becomes flag 1 and middle 2 becomes flag 2; other numbers are
    // ignored, though their position is still taken.
    if (button.button >= 1 && button.button <= 5)
    {
        const int flag = FlagOfButton[button.button];
        applyButton(mouseButtons[flag], button.down, mousePressedThisFrame[flag], mouseReleasedThisFrame[flag]);
    }
}

void InputState::forgetPressesAndReleases()
{
    keysPressedThisFrame.fill(false);
    keysReleasedThisFrame.fill(false);
    mousePressedThisFrame.fill(false);
    mouseReleasedThisFrame.fill(false);
}

int InputState::slotOf(std::int32_t id) const
{
    for (int slot = 0; slot < GamepadSlots; ++slot)
    {
        if (slotInstanceIds[slot] == id)
            return slot;
    }
    return -1;
}

void InputState::addGamepad(std::int32_t id)
{
    // A repeated add for a pad that already holds a slot keeps its slot and state.
    if (id == 0 || slotOf(id) >= 0)
        return;
    // slotOf(0) finds the lowest free slot; with all four taken, the new pad is ignored.
    const int slot = slotOf(0);
    if (slot < 0)
        return;
    slotInstanceIds[slot] = id;
    gamepads[slot] = GamepadState{};
    gamepads[slot].connected = true;
    gamepads[slot].instanceId = id;
    slotsUsed = std::max(slotsUsed, slot + 1);
}

void InputState::removeGamepad(std::int32_t id)
{
    const int slot = slotOf(id);
    if (slot < 0)
        return;
    slotInstanceIds[slot] = 0;
    gamepads[slot] = GamepadState{};
    // slotsUsed shrinks past every free slot at the top. Example: with slots 0 and 2 used it is 3;
    // removing slot 2 gives 1, since slot 1 is free too.
    while (slotsUsed > 0 && slotInstanceIds[slotsUsed - 1] == 0)
        --slotsUsed;
}

void InputState::touchDownOrMove(const SDL_TouchFingerEvent& finger)
{
    const auto fingerId = static_cast<std::int64_t>(finger.fingerID);
    int index = 0;
    // A known finger updates its entry in place; a new one is added while fewer than eight are
    // active, and ignored otherwise.
    while (index < touchCount && touches[index].fingerId != fingerId)
        ++index;
    if (index == touchCount)
    {
        if (touchCount >= MaxTouches)
            return;
        ++touchCount;
    }
    touches[index] = TouchPoint{fingerId, finger.x, finger.y, finger.pressure};
}

void InputState::touchUp(const SDL_TouchFingerEvent& finger)
{
    const auto fingerId = static_cast<std::int64_t>(finger.fingerID);
    for (int index = 0; index < touchCount; ++index)
    {
        if (touches[index].fingerId != fingerId)
            continue;
        // The last touch fills the gap, so active touches stay packed from 0 to touchCount - 1 but
        // change order; an unknown finger's up changes nothing.
        if (index != touchCount - 1)
            touches[index] = touches[touchCount - 1];
        --touchCount;
        return;
    }
}

} // namespace Orvel3D
