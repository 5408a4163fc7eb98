#include "render/SoundDecoding.h"

#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarnwell {

namespace {

std::vector<std::int16_t> resampled(const std::vector<std::int16_t>& pcm, int channels, int rate)
{
    const std::int64_t frames = static_cast<std::int64_t>(pcm.size()) / channels;
    const double step = static_cast<double>(rate) / MixRate;
    const std::int64_t outFrames = ResampledFrames(frames, rate);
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

enum class Decoder { Vorbis, FFmpeg };

// Points an input at the sample: a file, or bytes.
using InputSetup = std::function<void(AudioInput&)>;

std::shared_ptr<const DecodedSound> decodeWith(Decoder decoder, const InputSetup& setup)
{
    if (decoder == Decoder::Vorbis) {
        VorbisIn vorbis;
        setup(vorbis);
        return decodeAll(vorbis);
    }
    FFmpegIn any;
    setup(any);
    return decodeAll(any);
}

struct Probe {
    Decoder decoder = Decoder::Vorbis;
    std::int64_t frames = 0;
};

// Which decoder decodes the sample (the one DecodeSoundFile would use) and
// to how many frames at MixRate.
std::optional<Probe> probe(const InputSetup& setup)
{
    {
        VorbisIn vorbis;
        setup(vorbis);
        if (vorbis.valid()) {
            const int channels = vorbis.channels(), rate = vorbis.sampleRate();
            if (channels < 1 || channels > 2 || rate <= 0)
                return std::nullopt;
            if (const std::int64_t total = vorbis.totalFrames(); total > 0)
                return Probe{Decoder::Vorbis, ResampledFrames(total, rate)};
            const auto sound = decodeAll(vorbis);
            return sound ? std::optional(Probe{Decoder::Vorbis, sound->frames()}) : std::nullopt;
        }
    }
    FFmpegIn any;
    setup(any);
    const auto sound = decodeAll(any);
    return sound ? std::optional(Probe{Decoder::FFmpeg, sound->frames()}) : std::nullopt;
}

class FileSound final : public SoundSource {
public:
    FileSound(const Probe& probe, std::filesystem::path path)
        : SoundSource(probe.frames), decoder_(probe.decoder), path_(std::move(path))
    {
    }

protected:
    std::shared_ptr<const DecodedSound> decodeSound() const override
    {
        return decodeWith(decoder_, [&](AudioInput& input) { input.setFileName(path_); });
    }

private:
    Decoder decoder_;
    std::filesystem::path path_;
};

class BytesSound final : public SoundSource {
public:
    BytesSound(const Probe& probe, std::filesystem::path name, SoundBytesReader read)
        : SoundSource(probe.frames), decoder_(probe.decoder), name_(std::move(name)), read_(std::move(read))
    {
    }

protected:
    std::shared_ptr<const DecodedSound> decodeSound() const override
    {
        const std::vector<std::uint8_t> bytes = read_();
        return decodeWith(decoder_, [&](AudioInput& input) { input.setData(bytes.data(), bytes.size(), name_); });
    }

private:
    Decoder decoder_;
    std::filesystem::path name_;
    SoundBytesReader read_;
};

} // namespace

std::int64_t ResampledFrames(std::int64_t frames, int rate)
{
    if (rate == MixRate)
        return frames;
    const double step = static_cast<double>(rate) / MixRate;
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(static_cast<double>(frames - 1) / step)) + 1, 0);
}

std::shared_ptr<const SoundSource> OpenSoundFile(const std::filesystem::path& path)
{
    const auto found = probe([&](AudioInput& input) { input.setFileName(path); });
    return found ? std::make_shared<FileSound>(*found, path) : nullptr;
}

std::shared_ptr<const SoundSource> OpenSoundBytes(const std::vector<std::uint8_t>& bytes,
                                                  const std::filesystem::path& name, SoundBytesReader readAgain)
{
    const auto found = probe([&](AudioInput& input) { input.setData(bytes.data(), bytes.size(), name); });
    return found ? std::make_shared<BytesSound>(*found, name, std::move(readAgain)) : nullptr;
}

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

} // namespace tarnwell
