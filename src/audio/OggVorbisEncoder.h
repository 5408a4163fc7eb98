#pragma once
// Encodes PCM into an Ogg Vorbis stream in memory (libvorbisenc, VBR quality).
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnwell {

class OggVorbisEncoder {
public:
    // channels 1 or 2; quality -0.1 to 1.0 (0.5 is oggenc's -q 5).
    // Throws tarnwell::Error when libvorbisenc refuses the settings.
    OggVorbisEncoder(int channels, int sampleRate, float quality);
    ~OggVorbisEncoder();
    OggVorbisEncoder(const OggVorbisEncoder&) = delete;
    OggVorbisEncoder& operator=(const OggVorbisEncoder&) = delete;

    // Interleaved samples in -1..1, `frames` frames.
    void write(const float* interleaved, long frames);
    // Ends the stream and hands over the encoded bytes.
    std::vector<std::uint8_t> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarnwell
