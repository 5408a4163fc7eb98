#include "render/SoundDecoding.h"

#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"

#include <algorithm>
#include <cmath>

namespace tarnwell {

namespace {

std::vector<std::int16_t> resampled(const std::vector<std::int16_t>& pcm, int channels, int rate)
{
    const std::int64_t frames = static_cast<std::int64_t>(pcm.size()) / channels;
    const double step = static_cast<double>(rate) / MixRate;
    const auto outFrames = static_cast<std::int64_t>(std::floor(static_cast<double>(frames - 1) / step)) + 1;
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max<std::int64_t>(outFrames, 0) * channels));
    for (std::int64_t i = 0; i < outFrames; ++i) {
        const double at = static_cast<double>(i) * step;
        const auto left = static_cast<std::int64_t>(at);
        const std::int64_t right = std::min(left + 1, frames - 1);
        const double t = at - static_cast<double>(left);
        for (int c = 0; c < channels; ++c) {
            const double a = pcm[static_cast<std::size_t>(left * channels + c)];
            const double b = pcm[static_cast<std::size_t>(right * channels + c)];
            out[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(std::lrint(a + (b - a) * t));
        }
    }
    return out;
}

std::shared_ptr<const DecodedSound> decodeAll(AudioInput& input)
{
    if (!input.valid())
        return nullptr;
    const int channels = input.channels(), rate = input.sampleRate();
    if (channels < 1 || channels > 2 || rate <= 0)
        return nullptr;
    auto sound = std::make_shared<DecodedSound>();
    sound->channels = channels;
    if (const std::int64_t total = input.totalFrames(); total > 0)
        sound->pcm.reserve(static_cast<std::size_t>(total * channels));
    std::int16_t block[4096 * 2];
    for (;;) {
        const long got = input.read(block, 4096);
        if (got <= 0)
            break;
        sound->pcm.insert(sound->pcm.end(), block, block + got * channels);
    }
    if (sound->pcm.empty())
        return nullptr;
    if (rate != MixRate)
        sound->pcm = resampled(sound->pcm, channels, rate);
    sound->pcm.shrink_to_fit();
    return sound;
}

} // namespace

std::shared_ptr<const DecodedSound> DecodeSoundFile(const std::filesystem::path& path)
{
    {
        VorbisIn vorbis;
        vorbis.setFileName(path);
        if (vorbis.valid())
            return decodeAll(vorbis);
    }
    FFmpegIn any;
    any.setFileName(path);
    return decodeAll(any);
}

std::shared_ptr<const DecodedSound> DecodeSoundBytes(const std::uint8_t* data, std::size_t size,
                                                     const std::filesystem::path& name)
{
    {
        VorbisIn vorbis;
        vorbis.setData(data, size, name);
        if (vorbis.valid())
            return decodeAll(vorbis);
    }
    FFmpegIn any;
    any.setData(data, size, name);
    return decodeAll(any);
}

} // namespace tarnwell
