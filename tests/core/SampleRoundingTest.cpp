// The inline rounding of samples gives what std::nearbyint gives (ties to
// even), over the range a 16-bit sample is scaled to and beyond.
#include "core/SampleRounding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnwell {
namespace {

TEST(SampleRounding, RoundsAsNearbyintDoes)
{
    // Ties go to the even neighbour; signs and the ends of 16-bit samples.
    for (const float x : {0.0f, -0.0f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 0.49999997f, 32766.5f, 32767.5f,
                          -32767.5f, -32768.5f, 32767.0f, -32768.0f, 4194303.5f, -4194303.5f})
        EXPECT_EQ(RoundedToNearest(x), std::nearbyint(x)) << x;
    // Every 997th float of the range below 2^22, both signs.
    const std::uint32_t last = std::bit_cast<std::uint32_t>(4194304.0f);
    for (std::uint32_t bits = 0; bits < last; bits += 997)
        for (const float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)})
            ASSERT_EQ(RoundedToNearest(x), std::nearbyint(x)) << x;
    EXPECT_TRUE(std::isnan(RoundedToNearest(std::numeric_limits<float>::quiet_NaN())));
}

} // namespace
} // namespace tarnwell
