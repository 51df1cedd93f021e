// The input snapshot: keys, modifiers, mouse, four gamepad slots and eight touches, with the previous frame's
// keys and mouse, and the presses and releases that events reported since the last frame ended, so a tap that
// goes down and up between two frames is still seen once. It only records what SDL events report: it opens no
// device and asks SDL for nothing.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>

namespace Orvel3D
{

// One gamepad slot. `instanceId` is SDL's joystick instance id (never 0 for a connected pad).
struct GamepadState
{
    bool connected = false;
    std::int32_t instanceId = 0;
    std::array<bool, 26> buttons{}; // by SDL gamepad button number
    std::array<float, 6> axes{};    // by SDL gamepad axis number, each -1 to 1
    // Buttons that went down or up since the last endFrame, by button number; a tap inside one frame sets both.
    std::array<bool, 26> pressedThisFrame{};
    std::array<bool, 26> releasedThisFrame{};
};

// One active touch, as SDL reports it (coordinates normalised to the touch surface).
struct TouchPoint
{
    std::int64_t fingerId = 0;
    float x = 0.0f;
    float y = 0.0f;
    float pressure = 0.0f;
};

class InputState
{
public:
    static constexpr int KeyCount = 512;
    static constexpr int MouseButtonCount = 5; // left, right, middle, x1, x2
    static constexpr int GamepadSlots = 4;
    static constexpr int MaxTouches = 8;

    // Records one event; a null event or a kind it does not track changes nothing. Input beyond the fixed limits
    // (scancodes from 512, a fifth gamepad, a ninth touch, button and axis numbers past the tables) is dropped.
    void feedEvent(const SDL_Event* event);

    // Called at the start of a frame; there is nothing to do there.
    void beginFrame();

    // Makes the current keys, mouse and wheel the previous frame's, clears the wheel amounts and forgets the
    // presses and releases of the frame that ends.
    void endFrame();

    // Releases every key, mouse button and modifier, current and previous, and forgets their presses and
    // releases (the window lost focus). Position, wheel, gamepads and touches stay.
    void clearKeyboardAndMouse();

    // Releases every key and modifier, current and previous, and forgets their presses and releases (something
    // else took the keyboard: their key-ups will not come here). Mouse, wheel, gamepads and touches stay.
    void releaseKeys();

    // Whether the key is held; false outside 0 to 511.
    bool key(SDL_Scancode scancode) const;

    // Whether the key went down since the end of the previous frame: an event pressed it (also when another
    // released it again before this frame), or it is held now and was not then. False outside 0 to 511.
    bool keyJustPressed(SDL_Scancode scancode) const;

    // Whether the key went up since the end of the previous frame, the same way; false outside 0 to 511.
    bool keyJustReleased(SDL_Scancode scancode) const;

    // The same two answers for mouse button `flag` (0 left, 1 right, 2 middle, 3 x1, 4 x2); false outside 0 to 4.
    bool mouseButtonJustPressed(int flag) const;
    bool mouseButtonJustReleased(int flag) const;

    // The same two answers for `button` of the connected gamepad in `slot`; false for a free slot or a button
    // outside 0 to 25.
    bool gamepadButtonJustPressed(int slot, int button) const;
    bool gamepadButtonJustReleased(int slot, int button) const;

    // The connected gamepad in `slot` (0 to 3), or null. The pointer is into this record.
    const GamepadState* gamepad(int slot) const;

    float mouseX = 0.0f;
    float mouseY = 0.0f;
    float wheelX = 0.0f;
    float wheelY = 0.0f;
    std::array<bool, MouseButtonCount> mouseButtons{};
    float prevMouseX = 0.0f;
    float prevMouseY = 0.0f;
    float prevWheelX = 0.0f;
    float prevWheelY = 0.0f;
    std::array<bool, MouseButtonCount> prevMouseButtons{};
    std::array<bool, KeyCount> keys{};
    std::array<bool, KeyCount> prevKeys{};
    // Keys and mouse buttons that events pressed or released since the last endFrame. A press is an event that
    // finds the key up and a release one that finds it down, so key repeats count for nothing.
    std::array<bool, KeyCount> keysPressedThisFrame{};
    std::array<bool, KeyCount> keysReleasedThisFrame{};
    std::array<bool, MouseButtonCount> mousePressedThisFrame{};
    std::array<bool, MouseButtonCount> mouseReleasedThisFrame{};
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool gui = false;
    std::array<GamepadState, GamepadSlots> gamepads{};
    std::array<std::int32_t, GamepadSlots> slotInstanceIds{}; // 0 marks a free slot
    std::int32_t slotsUsed = 0;                               // one past the highest used slot
    std::array<TouchPoint, MaxTouches> touches{};
    std::int32_t touchCount = 0;

private:
    void feedKey(const SDL_KeyboardEvent& key);
    void feedMouseButton(const SDL_MouseButtonEvent& button);
    void forgetPressesAndReleases(); // of keys and mouse buttons; gamepads keep theirs in their own records
    void addGamepad(std::int32_t id);
    void removeGamepad(std::int32_t id);
    int slotOf(std::int32_t id) const;
    void touchDownOrMove(const SDL_TouchFingerEvent& finger);
    void touchUp(const SDL_TouchFingerEvent& finger);
};

} // namespace Orvel3D
