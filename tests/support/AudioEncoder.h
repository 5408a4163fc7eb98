#pragma once
// One FFmpeg encoding loop (libavcodec into a libavformat container) for the
// helpers that make real compressed sound files for the tests.
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tarnwell::test {

struct AudioEncoding {
    const char* container;       // libavformat muxer, e.g. "mp3"
    const char* encoder;         // libavcodec encoder, e.g. "libmp3lame"
    AVSampleFormat sampleFormat; // what the encoder takes
    std::int64_t bitRate;        // 0 leaves the encoder's own
    int frameSize;               // samples a frame when the encoder takes any number
};

// Fills the buffers of `frame` (format, layout and nb_samples set) with the
// frames starting at `first`.
using FillSamples = std::function<void(AVFrame& frame, long first)>;

// Encodes `frames` frames of `channels` channels at `rate` into `path`;
// throws std::runtime_error when the encoder is missing or a step fails.
void encodeAudio(const std::filesystem::path& path, const AudioEncoding& how, int channels, long frames,
                 int rate, const FillSamples& fill);

} // namespace tarnwell::test
