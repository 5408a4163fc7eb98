#pragma once
#include "core/LittleEndian.h"
#include "core/LogSink.h"
#include "core/ReplacingFile.h"
#include "formats/SampleRegistry.h"
#include "formats/SampleSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnwell {

// The OJM sample container, M30 variant: this header, then one record per
// sample (an M30SampleHeader and the sample's whole Ogg Vorbis file).
struct M30Header {
    char signature[4];        // "M30\0"
    le_int32 version;         // 0x30000
    le_int32 encryption;      // M30Plain or M30ScrambledNami
    le_int32 sampleCount;
    le_int32 dataOffset;      // 28: the first record follows the header
    le_int32 payloadSize;     // sum of 52 + size over the records
    le_int32 reserved;
};
static_assert(sizeof(M30Header) == 28);

struct M30SampleHeader {
    char name[32];            // at most 31 characters, zero-terminated
    le_int32 size;            // bytes of sample data that follow
    le_uint16 sampleKind;     // 5
    le_uint16 sampleSubKind;  // 2
    le_int32 sampleFlag;      // 1
    le_int32 reference;       // slot - 1: a note's sample value v plays reference v - 1
    le_int32 decodedBytes;    // frames x channels x 2, 32-bit wrapping
};
static_assert(sizeof(M30SampleHeader) == 52);

inline constexpr std::int32_t M30Version = 0x30000;
inline constexpr std::int32_t M30Plain = 0;
// Readers XOR the data of this flag with "nami" (6E 61 6D 69).
inline constexpr std::int32_t M30ScrambledNami = 16;

// XORs every whole group of four bytes with `key`; a last group of one to
// three bytes stays plain, as readers leave it. Applying it twice gives the
// plain bytes back.
void ScrambleM30(std::uint8_t* data, std::size_t size, const std::array<std::uint8_t, 4>& key);
inline constexpr std::array<std::uint8_t, 4> M30NamiKey{0x6E, 0x61, 0x6D, 0x69};
// The scramble of flag 16.
inline void ScrambleM30Nami(std::uint8_t* data, std::size_t size) { ScrambleM30(data, size, M30NamiKey); }

// What became of the registered samples: packed as they are, converted to
// Ogg Vorbis and packed, left out because no file was found, left out because
// the file is not (or does not convert to) Ogg Vorbis. Each registered sample
// counts once.
struct M30PackStats {
    int packed = 0;
    int converted = 0;
    int notFound = 0;
    int unsupported = 0;
    bool anyLeftOutOrConverted() const { return converted + notFound + unsupported > 0; }
};

// Writes <outputFolder>/o2ma<songIdText>.ojm: every registered, existing,
// valid Ogg Vorbis sample of `samples` (type "OGG"), in registry order,
// scrambled when scrambleIndex is not 0. Entries whose file is missing, of
// another type or not Ogg Vorbis are left out without a message. Each sample
// file is read once, one sample in memory at a time. Throws tarnwell::Error on
// failure; an earlier file of that name is then left untouched.
// `onSampleDone` is called after each registered sample, packed or left out.
//
// With `options` on, missing files are also looked up by other extensions and
// samples that are not Ogg Vorbis are converted (on all cores); a sample that
// exists but is left out then gets a warning line in `log`.
//
// `durability` says how far the file is flushed to the disk before and
// after it replaces the earlier one.
M30PackStats WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                      const SampleRegistry& samples, const std::function<void()>& onSampleDone = {},
                      const SampleOptions& options = {}, LogSink* log = nullptr,
                      Durability durability = Durability::Flush);

} // namespace tarnwell
