// The design viewport: the scale mode that maps a game's design (logical) size onto the window, its names, and
// the viewport maths the renderer draws meshes through. The mode travels as `ScaleMode` from the configuration
// to the renderer; its text appears only where engine.toml and game.toml are read and at the script's Window
// binding. Holds no state and draws nothing.
#pragma once

#include <cstdint>
#include <string>

namespace Orvel3D
{

// How the design size maps onto the window. The values are fixed (0, 1, 2), so that a mode shown as a number
// reads the same in every build.
enum class ScaleMode : int32_t
{
    Stretch = 0,   // the whole window
    Letterbox = 1, // the design size scaled by a real factor that fits the window, centred
    Integer = 2,   // the design size scaled by a whole factor of at least 1, centred
};

// The scale mode named by `text`, compared case-insensitively: "letterbox" or "integer"; anything else (blanks
// included, and the empty text) is stretch. Never fails.
ScaleMode ParseScaleMode(const std::string& text);

// The script-facing name of `mode` ("stretch", "letterbox", "integer"); a value outside the three gives
// "stretch". Never null; the text is static.
const char* ScaleModeName(ScaleMode mode);

// A viewport rectangle in pixels of the render target.
struct MeshViewport
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The viewport of the mesh draws in an `extentWidth` x `extentHeight` target for the design size
// `designWidth` x `designHeight` and `scaleMode`: the whole target for stretch or a design size below 1,
// otherwise the design size scaled to fit (by a whole factor of at least 1 in integer mode), centred and
// clamped to the target, and at least one pixel each way in a target of at least 1 x 1.
MeshViewport ComputeMeshViewport(uint32_t extentWidth, uint32_t extentHeight, int32_t designWidth, int32_t designHeight,
                                 ScaleMode scaleMode);

} // namespace Orvel3D
