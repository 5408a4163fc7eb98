#include "support/AudioFiles.h"
#include "support/AudioEncoder.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cmath>

namespace tarnwell::test {

namespace {

// A sine tone per channel in planar float, which both LAME and WMA take.
void encodeTone(const std::filesystem::path& path, const char* containerName, const char* encoderName,
                int channels, long frames, int rate)
{
    const AudioEncoding how{containerName, encoderName, AV_SAMPLE_FMT_FLTP, 64000 * channels, 1024};
    encodeAudio(path, how, channels, frames, rate, [&](AVFrame& frame, long first) {
        for (int c = 0; c < channels; ++c) {
            auto* samples = reinterpret_cast<float*>(frame.extended_data[c]);
            for (int i = 0; i < frame.nb_samples; ++i)
                samples[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * (c + 1) * double(first + i) / rate));
        }
    });
}

} // namespace

void makeMp3(const std::filesystem::path& path, int channels, long frames, int rate)
{
    encodeTone(path, "mp3", "libmp3lame", channels, frames, rate);
}

void makeWma(const std::filesystem::path& path, int channels, long frames, int rate)
{
    encodeTone(path, "asf", "wmav2", channels, frames, rate);
}

void truncateCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t bytes)
{
    auto data = readFile(from);
    data.resize(std::min(bytes, data.size()));
    writeFile(to, data);
}

} // namespace tarnwell::test
