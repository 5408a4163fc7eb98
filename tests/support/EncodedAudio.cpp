#include "support/EncodedAudio.h"

#include "audio/AudioInput.h"
#include "support/AudioEncoder.h"

#include <algorithm>
#include <cmath>

namespace tarnwell::test {

void makeFlac(const std::filesystem::path& path, int channels, long frames, int rate)
{
    const AudioEncoding how{"flac", "flac", AV_SAMPLE_FMT_S16, 0, 4608};
    encodeAudio(path, how, channels, frames, rate, [&](AVFrame& frame, long first) {
        auto* samples = reinterpret_cast<std::int16_t*>(frame.data[0]);
        for (int i = 0; i < frame.nb_samples; ++i)
            for (int c = 0; c < channels; ++c)
                samples[i * channels + c] = std::int16_t(
                    std::lround(12000.0 * std::sin(2.0 * M_PI * 330.0 * (c + 1) * double(first + i) / rate)));
    });
}

DecodedPcm decodeFile(AudioInput& input, const std::filesystem::path& path)
{
    input.setFileName(path);
    DecodedPcm pcm;
    if (!input.valid())
        return pcm;
    pcm.channels = input.channels();
    pcm.rate = input.sampleRate();
    std::vector<std::int16_t> block(4096 * std::size_t(pcm.channels));
    for (long n; (n = input.read(block.data(), 4096)) > 0;)
        pcm.samples.insert(pcm.samples.end(), block.begin(), block.begin() + n * pcm.channels);
    return pcm;
}

double rmsError(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = (double(a[i]) - double(b[i])) / 32768.0;
        sum += d * d;
    }
    return std::sqrt(sum / double(n));
}

} // namespace tarnwell::test
