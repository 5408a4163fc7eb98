#pragma once
// Real compressed sound files made with FFmpeg's encoders (libavcodec), for the
// decoder and player tests: MP3 (LAME) and Windows Media Audio (WMA v2 in ASF).
#include <filesystem>

namespace tarnwell::test {

// `frames` frames of a sine tone with `channels` channels; throws
// std::runtime_error when the encoder is missing or fails.
void makeMp3(const std::filesystem::path& path, int channels, long frames, int rate = 44100);
void makeWma(const std::filesystem::path& path, int channels, long frames, int rate = 44100);

// Writes the first `bytes` bytes of `from` to `to`: a file cut short.
void truncateCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t bytes);

} // namespace tarnwell::test
