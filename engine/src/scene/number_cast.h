// The one conversion from a script's number (a double) to an integer type. It saturates: values beyond the
// type's range give its minimum or maximum, NaN gives 0, and the fractional part is truncated toward zero, so no
// script value ever reaches an undefined C++ cast. Header only, standard library only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Orvel3D
{

// Converts `value` to the integer type `Int`: truncated toward zero, clamped to the type's range (so a negative
// value gives 0 for an unsigned type), 0 for NaN. Never fails.
template <typename Int>
[[nodiscard]] constexpr Int SaturateToInt(double value) noexcept
{
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>, "SaturateToInt converts to integers");
    if (value != value)
    {
        return 0;
    }
    // The lowest value is 0 or a power of two, and max + 1 is a power of two, so both bounds are exact doubles
    // for every width (max itself is not, for 64-bit types). Everything between them truncates into range.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
    constexpr double aboveMax = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (value <= lowest)
    {
        return std::numeric_limits<Int>::lowest();
    }
    if (value >= aboveMax)
    {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

} // namespace Orvel3D
