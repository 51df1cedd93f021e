// The design viewport: scale-mode names both ways, and the viewport of the mesh draws for each mode.
#include "core/design_viewport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// Whatever the design size, the window size and the mode, the mesh viewport is at least one pixel each way and lies
// inside the target: a design far wider or taller than the window must not round one side down to nothing.
TEST(MeshViewport, IsAtLeastOnePixelAndInsideTheTargetForExtremeSizes)
{
    constexpr int32_t Huge = 2147483647;
    const std::pair<int32_t, int32_t> designs[] = {
        {1, 1},    {1, 1000000}, {1000000, 1}, {1, Huge}, {Huge, 1}, {Huge, Huge},
        {1, 1601}, {1601, 1},    {2, 3},       {3, 2},    {1, 8192}, {8192, 1},
    };
    const std::pair<uint32_t, uint32_t> windows[] = {
        {1, 1}, {1, 800}, {800, 1}, {800, 800}, {1000, 700}, {2, 16384}, {16384, 2}, {16384, 16384},
    };
    const ScaleMode modes[] = {ScaleMode::Stretch, ScaleMode::Letterbox, ScaleMode::Integer, static_cast<ScaleMode>(7)};
    for (const auto& [dw, dh] : designs)
        for (const auto& [w, h] : windows)
            for (const ScaleMode mode : modes)
            {
                const MeshViewport v = ComputeMeshViewport(w, h, dw, dh, mode);
                const std::string what = std::to_string(dw) + "x" + std::to_string(dh) + " in " + std::to_string(w) +
                                         "x" + std::to_string(h) + " mode " + std::to_string(static_cast<int>(mode));
                EXPECT_GE(v.width, 1u) << what;
                EXPECT_GE(v.height, 1u) << what;
                EXPECT_LE(uint64_t{v.x} + v.width, w) << what;
                EXPECT_LE(uint64_t{v.y} + v.height, h) << what;
            }
}

// Where a side would round to nothing it becomes one pixel, centred like any other viewport.
TEST(MeshViewport, ASideThatRoundsToNothingIsOnePixelCentred)
{
    struct Case
    {
        uint32_t w, h;
        int32_t dw, dh;
        ScaleMode mode;
        MeshViewport expected;
    };
    const Case cases[] = {
        {800, 800, 1, 1000000, ScaleMode::Letterbox, {399, 0, 1, 800}}, // 1 x 0.0008 before rounding
        {800, 800, 1000000, 1, ScaleMode::Letterbox, {0, 399, 800, 1}},
        {1000, 700, 1, 2147483647, ScaleMode::Letterbox, {499, 0, 1, 700}},
        {1000, 700, 1, 1000000, ScaleMode::Integer, {499, 0, 1, 700}}, // s = 1: one design pixel, clamped height
    };
    for (const Case& c : cases)
    {
        const MeshViewport v = ComputeMeshViewport(c.w, c.h, c.dw, c.dh, c.mode);
        const std::string what = std::to_string(c.dw) + "x" + std::to_string(c.dh) + " mode " + ScaleModeName(c.mode);
        EXPECT_EQ(v.x, c.expected.x) << what;
        EXPECT_EQ(v.y, c.expected.y) << what;
        EXPECT_EQ(v.width, c.expected.width) << what;
        EXPECT_EQ(v.height, c.expected.height) << what;
    }
}

} // namespace
} // namespace Orvel3D
