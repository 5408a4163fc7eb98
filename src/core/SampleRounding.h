#pragma once
// Rounding of sound samples to integers inside loops over every sample.
namespace tarnwell {

// The nearest integer, ties to even, exactly as std::nearbyint and
// std::lrint give it in the default rounding mode, for |x| below 2^22 (and
// NaN stays NaN), without a call into the maths library: adding 1.5 * 2^23
// leaves no bits for a fraction, and taking it away again is exact. Needs
// IEEE float arithmetic as the compiler does it without -ffast-math.
inline float RoundedToNearest(float x)
{
    constexpr float Shift = 12582912.0f;
    return (x + Shift) - Shift;
}

} // namespace tarnwell
