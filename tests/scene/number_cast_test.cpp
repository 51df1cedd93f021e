#include "scene/number_cast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace Orvel3D
{
namespace
{

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturateToInt, TruncatesClampsAndMapsNaNToZero)
{
    struct Case
    {
        double in;
        int32_t asInt32;
        uint32_t asUint32;
        uint8_t asUint8;
    };
    const Case cases[] = {
        {0.0, 0, 0u, 0},
        {2.9, 2, 2u, 2},
        {-2.9, -2, 0u, 0},
        {-3.0, -3, 0u, 0},
        {255.5, 255, 255u, 255},
        {256.0, 256, 256u, 255},
        {2147483647.9, 2147483647, 2147483647u, 255},
        {2147483648.0, 2147483647, 2147483648u, 255},
        {-2147483649.0, -2147483647 - 1, 0u, 0},
        {4294967295.5, 2147483647, 4294967295u, 255},
        {1e300, 2147483647, 4294967295u, 255},
        {-1e300, -2147483647 - 1, 0u, 0},
        {Inf, 2147483647, 4294967295u, 255},
        {-Inf, -2147483647 - 1, 0u, 0},
        {NaN, 0, 0u, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SaturateToInt<int32_t>(c.in), c.asInt32) << c.in;
        EXPECT_EQ(SaturateToInt<uint32_t>(c.in), c.asUint32) << c.in;
        EXPECT_EQ(SaturateToInt<uint8_t>(c.in), c.asUint8) << c.in;
    }
}

TEST(SaturateToInt, SixtyFourBitLimitsAreExact)
{
    EXPECT_EQ(SaturateToInt<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(SaturateToInt<int64_t>(-9.3e18), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(SaturateToInt<uint64_t>(1.9e19), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(SaturateToInt<int64_t>(9007199254740992.0), int64_t{9007199254740992});
    EXPECT_EQ(SaturateToInt<uint64_t>(NaN), 0u);
}

} // namespace
} // namespace Orvel3D
