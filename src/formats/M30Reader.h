#pragma once
// Reads an M30 sample container (OJM) back, for inspection and tests.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwell {

struct M30SampleRecord {
    std::string name;            // up to the first zero byte of the 32-byte field
    std::int32_t size = 0;
    std::uint16_t kind = 0;
    std::uint16_t subKind = 0;
    std::int32_t flag = 0;
    std::int32_t reference = 0;
    std::int32_t decodedBytes = 0;
    std::vector<std::uint8_t> data; // as stored (scrambled when the container is)
    std::uint64_t offset = 0;       // where the data starts in the file
};

struct M30File {
    std::int32_t version = 0;
    std::int32_t encryption = 0;
    std::int32_t sampleCount = 0;
    std::int32_t dataOffset = 0;
    std::int32_t payloadSize = 0;
    std::int32_t reserved = 0;
    std::vector<M30SampleRecord> samples;
    std::uint64_t fileSize = 0;
};

// Parses a whole M30 file; throws tarnwell::Error naming `name` when the
// bytes are not one (short, no "M30" signature, records past the end).
M30File ParseM30(std::span<const std::uint8_t> bytes, const std::string& name);
M30File ReadM30(const std::string& path);
// The same without the records' data (their offsets say where it lies),
// reading no more of the file than its headers.
M30File ReadM30Records(const std::string& path);
// One record's data as stored, read from the file again.
std::vector<std::uint8_t> ReadM30Data(const std::string& path, const M30SampleRecord& record);

// Undoes the scramble of `encryption` in place, the way the game's readers
// do: 16 XORs whole groups of four bytes with 6E 61 6D 69, 32 with
// 30 34 31 32; a last group of one to three bytes stays plain; 0 is plain.
// False for an encryption the readers do not know.
bool Descramble(std::vector<std::uint8_t>& data, std::int32_t encryption);

struct OggVorbisProbe {
    bool valid = false;
    int channels = 0;
    std::int64_t frames = 0;
};

// Whether `data` opens as Ogg Vorbis (libvorbisfile), with its channel count
// and total PCM frames.
OggVorbisProbe ProbeOggVorbis(std::span<const std::uint8_t> data);

} // namespace tarnwell
