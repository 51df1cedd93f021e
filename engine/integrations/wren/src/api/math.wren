
// Double-precision math; angles in radians.
foreign class Math {
    foreign static cos(value)
    foreign static sin(value)
    foreign static tan(value)
    foreign static acos(value)
    foreign static asin(value)
    foreign static atan(value)
    foreign static atan2(y, x)
    foreign static ceil(value)
    foreign static floor(value)
    foreign static sqrt(value)
    foreign static pow(base, exponent)
    foreign static exp(value)
    foreign static log(value)
    foreign static log10(value)
    foreign static abs(value)
    // The first argument for equal values or a NaN.
    foreign static min(a, b)
    foreign static max(a, b)
    foreign static pi()
    foreign static e()
}
