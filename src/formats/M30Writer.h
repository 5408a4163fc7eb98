#pragma once
#include "core/LittleEndian.h"
#include "core/ReplacingFile.h"
#include "formats/OggVorbisInfo.h"
#include "formats/SampleRegistry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    le_uint16 sampleKind;     // the codec: 5 Ogg Vorbis; 0 the same, as sample 1000 + reference
    le_uint16 sampleSubKind;  // 2
    le_int32 sampleFlag;      // 1
    le_int32 reference;       // slot - 1: a note's sample value v plays reference v - 1
    le_int32 decodedBytes;    // frames x channels x 2, 32-bit wrapping
};
static_assert(sizeof(M30SampleHeader) == 52);

inline constexpr std::int32_t M30Version = 0x30000;
// The codec of a record: readers play an Ogg Vorbis record of codec 5 as the
// sample of its reference, one of codec 0 as sample 1000 + its reference.
inline constexpr std::uint16_t M30OggVorbisCodec = 5;
inline constexpr std::uint16_t M30SecondBankCodec = 0;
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

// Writes an M30 container record by record: the header first, each record as
// it comes, and the header's counts once all are in. The file replaces an
// earlier one only at commit(); until then that one stays untouched.
class M30ContainerWriter {
public:
    // `durability` says how far the file is flushed to the disk before and
    // after it replaces the earlier one.
    M30ContainerWriter(const std::string& path, int scrambleIndex, Durability durability = Durability::Flush);

    // Appends one sample's record: its header, then `data` (scrambled in
    // place when the container is). A second-bank record has codec 0, which
    // readers play as sample 1000 + its reference. Throws tarnwell::Error
    // when the container would pass 2 GB or the file cannot be written.
    void append(const TSample& sample, std::vector<std::uint8_t>& data, const OggVorbisInfo& info,
                bool secondBank = false);
    // Writes the final header and replaces the file.
    void commit();

private:
    ReplacingFile file_;
    M30Header header_;
    std::uint64_t end_ = sizeof(M30Header); // of the last record
};

} // namespace tarnwell
