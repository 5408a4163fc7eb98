#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace tarnwell {

// What the chart reader returns for one difficulty.
struct ChartSummary {
    float bpm = 0.0f;
    std::int32_t eventCount = 0;
    std::int32_t noteCount = 0;
    std::int32_t lastMeasure = 0;
    std::int32_t packageCount = 0;
    std::int32_t durationSeconds = 0;
};

// The serialised note packages of one difficulty: byte for byte that
// difficulty's note section in the OJN file.
using NotePackageStream = std::vector<std::uint8_t>;

enum Difficulty : int { EX = 0, NX = 1, HX = 2 };
inline constexpr std::array<const char*, 3> DifficultyNames{"EX", "NX", "HX"};

} // namespace tarnwell
