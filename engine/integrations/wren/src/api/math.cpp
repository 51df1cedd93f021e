// The Math bindings: arguments are read as Numbers (anything else counts as 0) and the platform's functions give
// their IEEE 754 results, NaN and infinities included.
#include "wren/wren_api.h"

#include "wren/wren_slots.h"

#include <array>
#include <cmath>

namespace Orvel3D
{

namespace
{

// Angles are in radians, as the std functions take them.
void Math_cos(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    wrenSetSlotDouble(vm, 0, std::cos(v));
}

void Math_sin(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    wrenSetSlotDouble(vm, 0, std::sin(v));
}

void Math_tan(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    wrenSetSlotDouble(vm, 0, std::tan(v));
}

void Math_acos(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // An argument outside -1 to 1 gives NaN, e.g. acos(2).
    wrenSetSlotDouble(vm, 0, std::acos(v));
}

void Math_asin(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // Outside -1 to 1 gives NaN, as for acos.
    wrenSetSlotDouble(vm, 0, std::asin(v));
}

void Math_atan(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // The result lies between -pi/2 and pi/2; use atan2 for the full circle.
    wrenSetSlotDouble(vm, 0, std::atan(v));
}

void Math_ceil(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // Rounds toward positive infinity: -1.5 gives -1.
    wrenSetSlotDouble(vm, 0, std::ceil(v));
}

void Math_floor(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // Rounds toward negative infinity: -1.5 gives -2.
    wrenSetSlotDouble(vm, 0, std::floor(v));
}

void Math_sqrt(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // A negative argument gives NaN; -0 gives -0.
    wrenSetSlotDouble(vm, 0, std::sqrt(v));
}

void Math_exp(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    wrenSetSlotDouble(vm, 0, std::exp(v));
}

void Math_log(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // The natural logarithm: 0 gives -infinity and a negative argument NaN.
    wrenSetSlotDouble(vm, 0, std::log(v));
}

void Math_log10(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    // As log, in base 10: log10(1000) gives 3.
    wrenSetSlotDouble(vm, 0, std::log10(v));
}

void Math_abs(WrenVM* vm)
{
    const double v = ReadNumber(vm, 1);
    wrenSetSlotDouble(vm, 0, std::fabs(v));
}

void Math_atan2(WrenVM* vm)
{
    const double a = ReadNumber(vm, 1);
    const double b = ReadNumber(vm, 2);
    // The first argument is y and the second x, as std::atan2 takes them: atan2(1, 0) gives pi/2,
    // and results span -pi to pi.
    wrenSetSlotDouble(vm, 0, std::atan2(a, b));
}

void Math_pow(WrenVM* vm)
{
    const double a = ReadNumber(vm, 1);
    const double b = ReadNumber(vm, 2);
    // pow(x, 0) gives 1 even for a NaN x, and a negative base with a non-integer exponent gives
    // NaN, e.g. pow(-8, 1/3).
    wrenSetSlotDouble(vm, 0, std::pow(a, b));
}

// The first argument unless the second is strictly smaller: equal values and a NaN give the first.
void Math_min(WrenVM* vm)
{
    const double a = ReadNumber(vm, 1);
    const double b = ReadNumber(vm, 2);
    // Example: min(2, NaN) gives 2 but min(NaN, 2) gives NaN; min(-0, 0) gives -0 since the two
    // compare equal.
    wrenSetSlotDouble(vm, 0, b < a ? b : a);
}

// The first argument unless the second is strictly larger: equal values and a NaN give the first.
void Math_max(WrenVM* vm)
{
    const double a = ReadNumber(vm, 1);
    const double b = ReadNumber(vm, 2);
    // Example: max(2, NaN) gives 2 but max(NaN, 2) gives NaN.
    wrenSetSlotDouble(vm, 0, a < b ? b : a);
}

void Math_pi(WrenVM* vm)
{
    // pi to double precision, bound as the method pi() rather than a getter.
    wrenSetSlotDouble(vm, 0, 3.141592653589793);
}

void Math_e(WrenVM* vm)
{
    // e to double precision, bound like pi as the method e().
    wrenSetSlotDouble(vm, 0, 2.718281828459045);
}

// All are static methods of class Math; pi() and e() take parentheses, so Wren calls them as
// Math.pi() and Math.e().
constexpr std::array s_methods{
    WrenMethodBinding{"Math", Static, "cos(_)", Guarded<Math_cos>},
    WrenMethodBinding{"Math", Static, "sin(_)", Guarded<Math_sin>},
    WrenMethodBinding{"Math", Static, "tan(_)", Guarded<Math_tan>},
    WrenMethodBinding{"Math", Static, "acos(_)", Guarded<Math_acos>},
    WrenMethodBinding{"Math", Static, "asin(_)", Guarded<Math_asin>},
    WrenMethodBinding{"Math", Static, "atan(_)", Guarded<Math_atan>},
    WrenMethodBinding{"Math", Static, "atan2(_,_)", Guarded<Math_atan2>},
    WrenMethodBinding{"Math", Static, "ceil(_)", Guarded<Math_ceil>},
    WrenMethodBinding{"Math", Static, "floor(_)", Guarded<Math_floor>},
    WrenMethodBinding{"Math", Static, "sqrt(_)", Guarded<Math_sqrt>},
    WrenMethodBinding{"Math", Static, "pow(_,_)", Guarded<Math_pow>},
    WrenMethodBinding{"Math", Static, "exp(_)", Guarded<Math_exp>},
    WrenMethodBinding{"Math", Static, "log(_)", Guarded<Math_log>},
    WrenMethodBinding{"Math", Static, "log10(_)", Guarded<Math_log10>},
    WrenMethodBinding{"Math", Static, "abs(_)", Guarded<Math_abs>},
    WrenMethodBinding{"Math", Static, "min(_,_)", Guarded<Math_min>},
    WrenMethodBinding{"Math", Static, "max(_,_)", Guarded<Math_max>},
    WrenMethodBinding{"Math", Static, "pi()", Guarded<Math_pi>},
    WrenMethodBinding{"Math", Static, "e()", Guarded<Math_e>},
};

} // namespace

// The family "math" binds methods only, with no foreign classes.
const WrenBindingFamily MathFamily{"math", s_methods, {}};

} // namespace Orvel3D
