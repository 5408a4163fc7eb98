#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarnwell {

// What the OJM writer needs to know of an Ogg Vorbis file.
struct OggVorbisInfo {
    int channels = 0;          // of the first logical stream
    std::int64_t totalFrames = 0; // over all logical streams; -1 when nothing decodes
};

// Opens the bytes of a whole Ogg Vorbis file with a decoder instance of its
// own (nothing is decoded beyond the headers and the page granules). nullopt
// when the bytes do not open as an Ogg Vorbis stream.
std::optional<OggVorbisInfo> MeasureOggVorbis(const std::uint8_t* data, std::size_t size);

// The same for a file on disk, read through the decoder's own small buffers.
std::optional<OggVorbisInfo> MeasureOggVorbisFile(const std::filesystem::path& path);

} // namespace tarnwell
