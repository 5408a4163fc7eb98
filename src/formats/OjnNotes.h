#pragma once
// The note sections of an OJN file: difficulties, the package layout, its
// channels and note types, and the writing of packages.
#include "core/LittleEndian.h"

#include <array>
#include <cstdint>
#include <span>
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

// The 8-byte head of a note package in a note section; its cells (4 bytes
// each) follow.
struct OjnPackageHeader {
    le_int32 measure;
    le_uint16 channel;
    le_uint16 cellCount;
};
static_assert(sizeof(OjnPackageHeader) == 8);

// The channels of a package. A package's cells divide its measure evenly;
// several packages of one measure and channel add up.
namespace ojn_channel {
// One 32-bit float cell: the measure's length as a fraction of 4/4, for that
// measure only.
inline constexpr std::uint16_t MeasureLength = 0;
// 32-bit float cells: the tempo in beats per minute from that position on;
// 0.0 is no change.
inline constexpr std::uint16_t Tempo = 1;
// The seven playable lanes, left to right.
inline constexpr std::uint16_t FirstLane = 2;
inline constexpr std::uint16_t LastLane = 8;
// This one and every channel above: samples played automatically.
inline constexpr std::uint16_t FirstBackground = 9;

constexpr bool IsLane(std::uint16_t channel) { return channel >= FirstLane && channel <= LastLane; }
// Channels whose cells are floats rather than samples.
constexpr bool HoldsFloats(std::uint16_t channel) { return channel <= Tempo; }
} // namespace ojn_channel

// Byte 3 of a sample cell.
enum class OjnNoteType : std::uint8_t {
    Normal = 0,
    LongStart = 2,
    LongEnd = 3,
    // Plays sample 1000 + code - 1 (the second bank) instead of code - 1.
    SecondBank = 4,
};

// A package never holds more cells than this: a widely used reader rejects
// the whole file for one bigger package.
inline constexpr std::size_t MaxPlayableCellCount = 192;

// Measures 0 to 9999: the layout writes no measure beyond them, and the
// chart picture draws up to there (a damaged file can name measure 2^31).
inline constexpr std::int32_t OjnMeasureLimit = 10000;

// A sample cell as a little-endian 32-bit value: the sample code in bytes 0
// and 1, byte 2 (volume and pan) 0 for full volume, centre, byte 3 the type.
constexpr std::uint32_t SampleCell(std::uint16_t code, OjnNoteType type)
{
    return code | (static_cast<std::uint32_t>(type) << 24);
}
constexpr std::uint16_t CellSampleCode(std::uint32_t cell) { return static_cast<std::uint16_t>(cell & 0xFFFFu); }
std::uint32_t FloatCell(float value);

// Appends one package (head and cells) to a note section. `cells` holds at
// most 65535 cells.
void AppendNotePackage(NotePackageStream& stream, std::int32_t measure, std::uint16_t channel,
                       std::span<const std::uint32_t> cells);
// The bytes one package takes.
constexpr std::size_t NotePackageSize(std::size_t cellCount) { return sizeof(OjnPackageHeader) + 4 * cellCount; }

} // namespace tarnwell
