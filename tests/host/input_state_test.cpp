// The input snapshot: keys across frames, modifiers, mouse, wheel, gamepad slots, touches and focus loss.
#include "core/input_state.h"
#include "sdl_test_events.h"

#include <gtest/gtest.h>

using Orvel3D::InputState;
using namespace SdlTestEvents;

namespace
{

// Builds a finger event with a fixed y of 0.25 and full pressure; only the id and x vary, so a
// motion event can be told from the down event by its x.
SDL_Event fingerEvent(Uint32 type, SDL_FingerID id, float x = 0.5f)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerID = id;
    e.tfinger.x = x;
    e.tfinger.y = 0.25f;
    e.tfinger.pressure = 1.0f;
    return e;
}

// A null pointer and an event type the snapshot has no handler for must both leave every counter
// at zero and every key up.
TEST(InputState, NullAndUnknownEventsChangeNothing)
{
    InputState input;
    input.feedEvent(nullptr);
    SDL_Event other{};
    other.type = SDL_EVENT_WINDOW_SHOWN;
    input.feedEvent(&other);
    EXPECT_EQ(input.slotsUsed, 0);
    EXPECT_EQ(input.touchCount, 0);
    EXPECT_FALSE(input.key(SDL_SCANCODE_A));
}

TEST(InputState, KeyHeldOverThreeFramesIsJustPressedInTheFirstOnly)
{
    InputState input;
    // The press is fed once, before the first beginFrame, and never released; across the three
    // frames it stays held, but only frame 0 reports it as just pressed.
    const SDL_Event down = keyEvent(SDL_SCANCODE_SPACE, true);
    input.feedEvent(&down);
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        input.beginFrame();
        EXPECT_TRUE(input.key(SDL_SCANCODE_SPACE));
        EXPECT_EQ(input.keyJustPressed(SDL_SCANCODE_SPACE), frame == 0);
        input.endFrame();
    }
}

// A tap whose press and release both arrive between two frames (a quick click, a touchpad tap) is not held, but
// the next frame reports it pressed and released, and the frame after forgets it; the same for a release and a
// new press of a held button. Keys, mouse buttons and gamepad buttons alike.
TEST(InputState, PressAndReleaseBetweenFramesAreEachSeenForOneFrame)
{
    // The gamepad rows read slot 0, so every run first adds the pad with this id and ends a frame,
    // which gives a baseline with nothing pressed.
    constexpr SDL_JoystickID Pad = 7;
    struct Device
    {
        const char* name;
        SDL_Event press;
        SDL_Event release;
        // Function pointers let one loop run the same checks on keys, mouse buttons and gamepad
        // buttons.
        bool (*held)(const InputState&);
        bool (*justPressed)(const InputState&);
        bool (*justReleased)(const InputState&);
    };
    // The right mouse button is flag index 1, and gamepad button 25 is the last index inside the
    // button table (26 is rejected below).
    const Device devices[] = {
        {"key", keyEvent(SDL_SCANCODE_A, true), keyEvent(SDL_SCANCODE_A, false),
         [](const InputState& in) { return in.key(SDL_SCANCODE_A); },
         [](const InputState& in) { return in.keyJustPressed(SDL_SCANCODE_A); },
         [](const InputState& in) { return in.keyJustReleased(SDL_SCANCODE_A); }},
        {"mouse right", mouseButtonEvent(3, 4, true, SDL_BUTTON_RIGHT), mouseButtonEvent(3, 4, false, SDL_BUTTON_RIGHT),
         [](const InputState& in) { return in.mouseButtons[1]; },
         [](const InputState& in) { return in.mouseButtonJustPressed(1); },
         [](const InputState& in) { return in.mouseButtonJustReleased(1); }},
        {"gamepad button", buttonEvent(Pad, 25, true), buttonEvent(Pad, 25, false),
         [](const InputState& in) { return in.gamepad(0)->buttons[25]; },
         [](const InputState& in) { return in.gamepadButtonJustPressed(0, 25); },
         [](const InputState& in) { return in.gamepadButtonJustReleased(0, 25); }},
    };
    for (const Device& device : devices)
    {
        SCOPED_TRACE(device.name);
        InputState input;
        const SDL_Event added = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, Pad);
        input.feedEvent(&added);
        input.endFrame();

        input.feedEvent(&device.press);
        input.feedEvent(&device.release);
        EXPECT_FALSE(device.held(input));
        EXPECT_TRUE(device.justPressed(input));
        EXPECT_TRUE(device.justReleased(input));
        input.endFrame();
        EXPECT_FALSE(device.justPressed(input));
        EXPECT_FALSE(device.justReleased(input));

        // Held over a frame end, then let go and pressed again before the next: held, and both again.
        input.feedEvent(&device.press);
        // Ending a frame while the button is down makes it held in the previous frame as well, so
        // it no longer counts as just pressed.
        input.endFrame();
        EXPECT_FALSE(device.justPressed(input));
        input.feedEvent(&device.release);
        input.feedEvent(&device.press);
        EXPECT_TRUE(device.held(input));
        EXPECT_TRUE(device.justPressed(input));
        EXPECT_TRUE(device.justReleased(input));
        input.endFrame();

        // A plain release of a held button is a release only.
        input.feedEvent(&device.release);
        EXPECT_FALSE(device.justPressed(input));
        EXPECT_TRUE(device.justReleased(input));
    }
}

// Key repeats arrive as further down events of a held key; they are not new presses.
TEST(InputState, KeyRepeatIsNotAPress)
{
    // After the frame end the key is already held, so the two further down events only repeat a
    // state that is unchanged and set neither flag.
    InputState input;
    const SDL_Event down = keyEvent(SDL_SCANCODE_D, true);
    input.feedEvent(&down);
    input.endFrame();
    input.feedEvent(&down);
    input.feedEvent(&down);
    EXPECT_TRUE(input.key(SDL_SCANCODE_D));
    EXPECT_FALSE(input.keyJustPressed(SDL_SCANCODE_D));
    EXPECT_FALSE(input.keyJustReleased(SDL_SCANCODE_D));
}

TEST(InputState, JustPressedQueriesOutsideTheTablesAreFalse)
{
    InputState input;
    // 512 lies past the key table, -1 below the mouse table and MouseButtonCount one past its last
    // index; each of these gives false rather than reading outside the table.
    EXPECT_FALSE(input.keyJustReleased(static_cast<SDL_Scancode>(512)));
    EXPECT_FALSE(input.mouseButtonJustPressed(-1));
    EXPECT_FALSE(input.mouseButtonJustReleased(InputState::MouseButtonCount));
    EXPECT_FALSE(input.gamepadButtonJustPressed(0, 0)); // no pad in slot 0
    const SDL_Event added = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 5);
    input.feedEvent(&added);
    // Slot 0 now holds pad 5, but button 26 is past its table; slot 4 is past the four slots.
    EXPECT_FALSE(input.gamepadButtonJustPressed(0, 26));
    EXPECT_FALSE(input.gamepadButtonJustReleased(4, 0));
}

TEST(InputState, OutOfRangeScancodesOnlyUpdateModifiers)
{
    InputState input;
    // Scancode 600 falls outside the key table, so only the modifiers are taken from this event. A
    // modifier of either side sets its flag: right shift, left ctrl, right alt and left gui set
    // all four.
    const SDL_Event far = keyEvent(600, true, SDL_KMOD_RSHIFT | SDL_KMOD_LCTRL | SDL_KMOD_RALT | SDL_KMOD_LGUI);
    input.feedEvent(&far);
    EXPECT_TRUE(input.shift);
    EXPECT_TRUE(input.ctrl);
    EXPECT_TRUE(input.alt);
    EXPECT_TRUE(input.gui);
    EXPECT_FALSE(input.key(static_cast<SDL_Scancode>(600)));
    EXPECT_FALSE(input.key(static_cast<SDL_Scancode>(-1)));
    EXPECT_FALSE(input.keyJustPressed(static_cast<SDL_Scancode>(512)));
    // The modifier flags are rebuilt from each key event's mask: NUM is none of the four, so every
    // flag is cleared.
    const SDL_Event plain = keyEvent(SDL_SCANCODE_B, true, SDL_KMOD_NUM);
    input.feedEvent(&plain);
    EXPECT_FALSE(input.shift || input.ctrl || input.alt || input.gui);
}

TEST(InputState, MouseButtonsMapToLeftRightMiddleX1X2)
{
    InputState input;
    struct Case
    {
        Uint8 sdlButton;
        int flag;
    };
    // SDL's button numbers map in order to flag indices 0 to 4: left, right, middle, X1, X2.
    const Case cases[] = {
        {SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3}, {SDL_BUTTON_X2, 4}};
    for (const Case& c : cases)
    {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.button = c.sdlButton;
        e.button.down = true;
        e.button.x = 10.5f;
        e.button.y = 20.0f;
        input.feedEvent(&e);
        EXPECT_TRUE(input.mouseButtons[c.flag]) << int(c.sdlButton);
        e.type = SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.down = false;
        input.feedEvent(&e);
        EXPECT_FALSE(input.mouseButtons[c.flag]);
    }
    // Button 9 has no flag, yet its event still moves the pointer to x 1.0, and every flag stays
    // released.
    SDL_Event odd{};
    odd.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    odd.button.button = 9;
    odd.button.down = true;
    odd.button.x = 1.0f;
    input.feedEvent(&odd);
    EXPECT_FLOAT_EQ(input.mouseX, 1.0f);
    for (bool held : input.mouseButtons)
        EXPECT_FALSE(held);
}

TEST(InputState, WheelKeepsTheLastEventOfTheFrameThenResets)
{
    InputState input;
    // The wheel values are replaced, not summed: after the second event x is 0 rather than 1 and y
    // is -0.5 rather than 1.5. endFrame zeroes both and keeps the last y in prevWheelY.
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.x = 1.0f;
    wheel.wheel.y = 2.0f;
    input.feedEvent(&wheel);
    wheel.wheel.y = -0.5f;
    wheel.wheel.x = 0.0f;
    input.feedEvent(&wheel);
    EXPECT_FLOAT_EQ(input.wheelX, 0.0f);
    EXPECT_FLOAT_EQ(input.wheelY, -0.5f);
    input.endFrame();
    EXPECT_FLOAT_EQ(input.wheelY, 0.0f);
    EXPECT_FLOAT_EQ(input.prevWheelY, -0.5f);
}

TEST(InputState, GamepadSlots_FifthIgnoredFreedSlotReusedUsedCountShrinks)
{
    InputState input;
    // Pads 11, 12 and 13 take slots 0, 1 and 2.
    for (SDL_JoystickID id : {11u, 12u, 13u})
    {
        const SDL_Event added = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, id);
        input.feedEvent(&added);
    }
    EXPECT_EQ(input.slotsUsed, 3);
    // Id 0 and an id that already has a slot are both turned away, so the count stays at 3.
    const SDL_Event zero = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 0);
    const SDL_Event duplicate = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 12);
    input.feedEvent(&zero);
    input.feedEvent(&duplicate);
    EXPECT_EQ(input.slotsUsed, 3);

    // Freeing slot 1 leaves the count at 3, because slot 2 above it is still in use.
    const SDL_Event removeSecond = gamepadEvent(SDL_EVENT_GAMEPAD_REMOVED, 12);
    input.feedEvent(&removeSecond);
    EXPECT_EQ(input.gamepad(1), nullptr);
    EXPECT_EQ(input.slotsUsed, 3);
    // The next pad takes the lowest free slot, 1, rather than a new one.
    const SDL_Event next = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 14);
    input.feedEvent(&next);
    ASSERT_NE(input.gamepad(1), nullptr);
    EXPECT_EQ(input.gamepad(1)->instanceId, 14);
    EXPECT_EQ(input.slotsUsed, 3);

    // Pad 15 fills slot 3, the last of the four; pad 16 finds no free slot and is dropped.
    const SDL_Event fourth = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 15);
    const SDL_Event fifth = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 16);
    input.feedEvent(&fourth);
    input.feedEvent(&fifth);
    EXPECT_EQ(input.slotsUsed, 4);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_NE(input.slotInstanceIds[slot], 16) << slot;

    // Removing the highest slot lowers the count past every free slot below it.
    for (SDL_JoystickID id : {14u, 13u, 15u})
    {
        const SDL_Event removed = gamepadEvent(SDL_EVENT_GAMEPAD_REMOVED, id);
        input.feedEvent(&removed);
    }
    EXPECT_EQ(input.slotsUsed, 1);
    // Removing an id that holds no slot is a no-op; slot indices -1 and 4 lie outside the four
    // slots and give null.
    const SDL_Event unknown = gamepadEvent(SDL_EVENT_GAMEPAD_REMOVED, 99);
    input.feedEvent(&unknown);
    EXPECT_EQ(input.slotsUsed, 1);
    EXPECT_EQ(input.gamepad(-1), nullptr);
    EXPECT_EQ(input.gamepad(4), nullptr);
}

TEST(InputState, GamepadAxesAndButtonsWithinTheirTables)
{
    InputState input;
    const SDL_Event added = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 7);
    input.feedEvent(&added);
    // -32768 maps to -1.0 and 32767 to about 0.99997, which fits a division by 32768. Axis 6 and
    // button 26 lie past their tables. The events for pads 8 and 0, which were never added, are
    // ignored, so axis 1 and button 0 stay untouched.
    const SDL_Event events[] = {axisEvent(7, 0, -32768),  axisEvent(7, 5, 32767), axisEvent(7, 6, 100),
                                axisEvent(8, 1, 100),     axisEvent(0, 1, 100),   buttonEvent(7, 25, true),
                                buttonEvent(7, 26, true), buttonEvent(8, 0, true)};
    for (const SDL_Event& e : events)
        input.feedEvent(&e);
    // The pointer refers to the snapshot's live state for the slot, so the button release fed
    // below shows through it.
    const auto* pad = input.gamepad(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_FLOAT_EQ(pad->axes[0], -1.0f);
    EXPECT_NEAR(pad->axes[5], 0.99997f, 1e-5f);
    EXPECT_FLOAT_EQ(pad->axes[1], 0.0f);
    EXPECT_TRUE(pad->buttons[25]);
    EXPECT_FALSE(pad->buttons[0]);
    const SDL_Event up = buttonEvent(7, 25, false);
    input.feedEvent(&up);
    EXPECT_FALSE(pad->buttons[25]);
}

TEST(InputState, TouchesUpToEightAndLiftingMovesTheLastIntoTheGap)
{
    InputState input;
    // Nine fingers go down but the table holds eight; the ninth is dropped rather than overwriting
    // another touch.
    for (SDL_FingerID id = 1; id <= 9; ++id)
    {
        const SDL_Event down = fingerEvent(SDL_EVENT_FINGER_DOWN, id);
        input.feedEvent(&down);
    }
    EXPECT_EQ(input.touchCount, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(input.touches[i].fingerId, 9);

    InputState three;
    // The fingers take indices 0, 1 and 2 in order of arrival, and the motion event finds finger
    // 200 by id and updates its entry at index 1.
    for (SDL_FingerID id : {100u, 200u, 300u})
    {
        const SDL_Event down = fingerEvent(SDL_EVENT_FINGER_DOWN, id);
        three.feedEvent(&down);
    }
    const SDL_Event move = fingerEvent(SDL_EVENT_FINGER_MOTION, 200, 0.9f);
    three.feedEvent(&move);
    EXPECT_EQ(three.touchCount, 3);
    EXPECT_FLOAT_EQ(three.touches[1].x, 0.9f);
    // Lifting finger 100 at index 0 moves the last entry, finger 300, into index 0, so the order
    // of the touches is not kept.
    const SDL_Event lift = fingerEvent(SDL_EVENT_FINGER_UP, 100);
    three.feedEvent(&lift);
    EXPECT_EQ(three.touchCount, 2);
    EXPECT_EQ(three.touches[0].fingerId, 300);
    EXPECT_EQ(three.touches[1].fingerId, 200);
    // A cancel removes a touch just as a lift does, and a lift for an unknown id changes nothing,
    // which leaves one touch.
    const SDL_Event cancel = fingerEvent(SDL_EVENT_FINGER_CANCELED, 200);
    const SDL_Event unknown = fingerEvent(SDL_EVENT_FINGER_UP, 999);
    three.feedEvent(&cancel);
    three.feedEvent(&unknown);
    EXPECT_EQ(three.touchCount, 1);
}

TEST(InputState, FocusLossReleasesKeysAndButtonsButKeepsTheRest)
{
    InputState input;
    // Left shift in the mask sets the shift flag; the touch, the pad and the mouse position are
    // fed so the test can show that clearing keeps them.
    const SDL_Event down = keyEvent(SDL_SCANCODE_W, true, SDL_KMOD_LSHIFT);
    input.feedEvent(&down);
    SDL_Event press{};
    press.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.down = true;
    press.button.x = 5.0f;
    press.button.y = 6.0f;
    input.feedEvent(&press);
    const SDL_Event pad = gamepadEvent(SDL_EVENT_GAMEPAD_ADDED, 3);
    input.feedEvent(&pad);
    const SDL_Event touch = fingerEvent(SDL_EVENT_FINGER_DOWN, 1);
    input.feedEvent(&touch);
    // The frame end copies the held key and button into the previous-frame tables, so the clear
    // must empty both the current and the previous tables.
    input.endFrame();

    input.clearKeyboardAndMouse();
    EXPECT_FALSE(input.key(SDL_SCANCODE_W));
    EXPECT_FALSE(input.prevKeys[SDL_SCANCODE_W]);
    EXPECT_FALSE(input.mouseButtons[0]);
    EXPECT_FALSE(input.prevMouseButtons[0]);
    EXPECT_FALSE(input.shift);
    EXPECT_FLOAT_EQ(input.mouseX, 5.0f);
    EXPECT_NE(input.gamepad(0), nullptr);
    EXPECT_EQ(input.touchCount, 1);

    // Pressing the key again after the focus came back is a fresh press.
    input.feedEvent(&down);
    EXPECT_TRUE(input.keyJustPressed(SDL_SCANCODE_W));

    // A press and release that the frame has not seen yet are forgotten with the focus too.
    const SDL_Event up = keyEvent(SDL_SCANCODE_W, false);
    // The release and the new mouse press arrive after the last frame end, so without the clear
    // they would still show as just released and just pressed.
    input.feedEvent(&up);
    input.feedEvent(&press);
    input.clearKeyboardAndMouse();
    EXPECT_FALSE(input.keyJustPressed(SDL_SCANCODE_W));
    EXPECT_FALSE(input.keyJustReleased(SDL_SCANCODE_W));
    EXPECT_FALSE(input.mouseButtonJustPressed(0));
}

} // namespace
