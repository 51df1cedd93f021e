// SDL2-side helpers for the SDL3 layer's tests. The test files see only SDL3 names; everything that needs
// SDL2's own API (building SDL2 event structs, the virtual joystick, SDL2's event queue) lives in
// sdl2_side.cpp behind these plain functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Sdl2Side
{

// Raw bytes of one SDL2 SDL_Event, built by name for the translation table. Returns an empty buffer for an
// unknown case name.
std::vector<unsigned char> buildEvent(const std::string& caseName);

// Attaches a virtual game controller (6 axes, 15 buttons); returns its device index or -1.
int attachVirtualGamepad();
// SDL2 instance id of the virtual joystick at `deviceIndex`, or -1.
int virtualInstanceId(int deviceIndex);
// Sets a button or axis of the open virtual joystick with that SDL2 instance id; false when it is not open.
bool setVirtualButton(int instanceId, int button, bool down);
bool setVirtualAxis(int instanceId, int axis, int16_t value);
bool detachVirtualGamepad(int deviceIndex);

// Pushes SDL2 events into SDL2's queue, as the platform would.
bool pushTextInput(const char* text);
bool pushDropFile(const char* file); // the name is copied into SDL-owned memory, as SDL2 does

} // namespace Sdl2Side
