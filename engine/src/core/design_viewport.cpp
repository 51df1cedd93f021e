#include "design_viewport.h"

#include <algorithm>
#include <cmath>

namespace Orvel3D
{

ScaleMode ParseScaleMode(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "letterbox")
        return ScaleMode::Letterbox;
    if (lower == "integer")
        return ScaleMode::Integer;
    return ScaleMode::Stretch;
}

const char* ScaleModeName(ScaleMode mode)
{
    switch (mode)
    {
    case ScaleMode::Integer:
        return "integer";
    case ScaleMode::Letterbox:
        return "letterbox";
    case ScaleMode::Stretch:
        break;
    }
    return "stretch";
}

// All in 32-bit floats, so that every platform rounds the same; any mode other than stretch and integer scales
// like letterbox.
MeshViewport ComputeMeshViewport(uint32_t extentWidth, uint32_t extentHeight, int32_t designWidth, int32_t designHeight,
                                 ScaleMode scaleMode)
{
    if (designWidth < 1 || designHeight < 1 || scaleMode == ScaleMode::Stretch || extentWidth == 0 || extentHeight == 0)
        return {0, 0, extentWidth, extentHeight};
    const float w = static_cast<float>(extentWidth);
    const float h = static_cast<float>(extentHeight);
    const float dw = static_cast<float>(designWidth);
    const float dh = static_cast<float>(designHeight);
    float scale = 0.0f;
    if (scaleMode == ScaleMode::Integer)
        scale = std::max(1.0f, std::floor(std::min(w / dw, h / dh)));
    else
        scale = (w / h < dw / dh) ? w / dw : h / dh;
    // A side scaled below half a pixel (a design far narrower or flatter than the window) keeps one pixel: a
    // viewport of width or height 0 is invalid. The target is at least 1 x 1 here, so the clamp's range holds.
    const uint32_t width = std::clamp(static_cast<uint32_t>(dw * scale + 0.5f), 1u, extentWidth);
    const uint32_t height = std::clamp(static_cast<uint32_t>(dh * scale + 0.5f), 1u, extentHeight);
    return {(extentWidth - width) / 2, (extentHeight - height) / 2, width, height};
}

} // namespace Orvel3D
