// The design viewport: scale-mode names both ways, and the viewport of the mesh draws for each mode.
#include "core/design_viewport.h"

#include <gtest/gtest.h>

namespace Orvel3D
{
namespace
{

TEST(ScaleModeText, NamesParseInAnyCaseAndEverythingElseIsStretch)
{
    const std::pair<const char*, ScaleMode> cases[] = {
        {"letterbox", ScaleMode::Letterbox}, {"LetterBox", ScaleMode::Letterbox}, {"INTEGER", ScaleMode::Integer},
        {"integer ", ScaleMode::Stretch},    {"stretch", ScaleMode::Stretch},     {"", ScaleMode::Stretch},
        {"zoom", ScaleMode::Stretch},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(ParseScaleMode(text), mode) << "'" << text << "'";
    EXPECT_STREQ(ScaleModeName(ScaleMode::Stretch), "stretch");
    EXPECT_STREQ(ScaleModeName(ScaleMode::Letterbox), "letterbox");
    EXPECT_STREQ(ScaleModeName(ScaleMode::Integer), "integer");
    EXPECT_STREQ(ScaleModeName(static_cast<ScaleMode>(7)), "stretch") << "a value outside the three";
}

TEST(MeshViewport, ScaleModesFollowTheWorkedExamples)
{
    struct Case
    {
        uint32_t w, h;
        int32_t dw, dh;
        ScaleMode mode;
        MeshViewport expected;
    };
    const Case cases[] = {
        {1280, 720, 320, 240, ScaleMode::Letterbox, {160, 0, 960, 720}}, // letterbox, s = 3
        {1280, 720, 320, 240, ScaleMode::Integer, {160, 0, 960, 720}},   // integer, s = 3
        {1000, 700, 320, 240, ScaleMode::Letterbox, {33, 0, 933, 700}},  // letterbox, s = 2.9166667
        {1000, 700, 320, 240, ScaleMode::Integer, {180, 110, 640, 480}}, // integer, s = 2
        {640, 480, 320, 240, ScaleMode::Letterbox, {0, 0, 640, 480}},    // same aspect: s = H / DH
        {1280, 720, 320, 240, ScaleMode::Stretch, {0, 0, 1280, 720}},    // stretch
        {1280, 720, 0, 240, ScaleMode::Letterbox, {0, 0, 1280, 720}},    // no design width
        {1280, 720, 320, -5, ScaleMode::Integer, {0, 0, 1280, 720}},     // negative design height
        {200, 100, 320, 240, ScaleMode::Integer, {0, 0, 200, 100}}, // integer below 1x: s = 1, clamped to the window
        {300, 1000, 320, 240, ScaleMode::Letterbox, {0, 387, 300, 225}}, // letterbox bars above and below
    };
    for (const Case& c : cases)
    {
        const MeshViewport v = ComputeMeshViewport(c.w, c.h, c.dw, c.dh, c.mode);
        EXPECT_EQ(v.x, c.expected.x) << c.w << "x" << c.h << " mode " << ScaleModeName(c.mode);
        EXPECT_EQ(v.y, c.expected.y) << c.w << "x" << c.h << " mode " << ScaleModeName(c.mode);
        EXPECT_EQ(v.width, c.expected.width) << c.w << "x" << c.h << " mode " << ScaleModeName(c.mode);
        EXPECT_EQ(v.height, c.expected.height) << c.w << "x" << c.h << " mode " << ScaleModeName(c.mode);
    }
}

} // namespace
} // namespace Orvel3D
