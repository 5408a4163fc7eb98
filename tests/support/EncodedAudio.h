#pragma once
// Sound files and decoded PCM for the sample conversion tests: FLAC made with
// FFmpeg's encoder, a whole file decoded by one of the preview's decoders.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tarnwell {
class AudioInput;
}

namespace tarnwell::test {

// `frames` frames of 16-bit FLAC, a sine tone per channel; throws
// std::runtime_error when the encoder is missing or fails.
void makeFlac(const std::filesystem::path& path, int channels, long frames, int rate = 44100);

struct DecodedPcm {
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples; // interleaved
    long frames() const { return channels ? long(samples.size() / std::size_t(channels)) : 0; }
};

// The whole file as `input` decodes it (mono or stereo); channels 0 when it
// does not open.
DecodedPcm decodeFile(AudioInput& input, const std::filesystem::path& path);

// Root mean square of the difference of two equally long PCM runs, relative
// to full scale (1.0 = 32768).
double rmsError(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);

} // namespace tarnwell::test
