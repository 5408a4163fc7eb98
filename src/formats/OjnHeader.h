#pragma once
// The OJN chart file: a 300-byte header, then the EX, NX and HX note sections,
// then the loading picture and the preview image.
#include "core/LittleEndian.h"
#include "formats/OjnNotes.h" // the note sections

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwell {

inline constexpr std::int32_t OjnHeaderSize = 300;
inline constexpr std::int16_t OjnExtraCode = 29;

struct OjnHeader {
    le_int32 songId;
    std::array<std::uint8_t, 4> signature;        // "ojn\0"
    le_float32 formatVersion;
    le_int32 genre;
    le_float32 bpm;                               // tempo of the last difficulty read
    std::array<le_int16, 4> level;                // EX, NX, HX, 0
    std::array<le_int32, 3> eventCount;
    std::array<le_int32, 3> noteCount;
    std::array<le_int32, 3> lastMeasure;
    std::array<le_int32, 3> packageCount;
    le_int16 extraCode;                           // 29
    le_int16 extraSongId;                         // low 16 bits of songId
    std::array<std::uint8_t, 20> extraBytes;      // all zero but the last, 1
    le_int32 previewSize;
    le_float32 version;
    std::array<std::uint8_t, 64> title;
    std::array<std::uint8_t, 32> artist;
    std::array<std::uint8_t, 32> editor;
    std::array<std::uint8_t, 32> sampleFile;      // "o2ma<ID>.ojm"
    le_int32 loadingSize;
    std::array<le_int32, 3> durationSeconds;
    std::array<le_int32, 3> noteOffset;
    le_int32 pictureOffset;
};

static_assert(sizeof(OjnHeader) == OjnHeaderSize);
static_assert(alignof(OjnHeader) == 1);

inline constexpr std::array<std::uint8_t, 4> OjnSignature{'o', 'j', 'n', 0};

// The genre list of the song information, by code.
inline constexpr std::array<std::string_view, 11> OjnGenres{
    "Ballad", "Rock", "Dance", "Techno", "HipHop", "Soul",
    "Jazz", "Funk", "Classical", "Traditional", "Etc"};

// The header's constant fields (signature, extra code, extra bytes); every
// other byte zero.
OjnHeader MakeEmptyOjnHeader();

} // namespace tarnwell
