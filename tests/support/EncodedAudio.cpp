#include "support/EncodedAudio.h"

#include "audio/FFmpegIn.h"
#include "support/AudioEncoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwell::test {

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    static std::size_t read(void* out, std::size_t size, std::size_t count, void* self)
    {
        auto& r = *static_cast<MemoryReader*>(self);
        const std::size_t n = std::min(size * count, r.bytes.size() - r.at);
        std::memcpy(out, r.bytes.data() + r.at, n);
        r.at += n;
        return size ? n / size : 0;
    }
    static int seek(void* self, ogg_int64_t offset, int whence)
    {
        auto& r = *static_cast<MemoryReader*>(self);
        const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(r.at) : ogg_int64_t(r.bytes.size());
        const ogg_int64_t to = base + offset;
        if (to < 0 || to > ogg_int64_t(r.bytes.size()))
            return -1;
        r.at = std::size_t(to);
        return 0;
    }
    static long tell(void* self) { return long(static_cast<MemoryReader*>(self)->at); }
};

} // namespace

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

DecodedPcm decodeWithFFmpeg(const std::filesystem::path& path)
{
    FFmpegIn input;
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

DecodedPcm decodeOggVorbis(std::span<const std::uint8_t> bytes)
{
    DecodedPcm pcm;
    MemoryReader reader{bytes};
    OggVorbis_File file;
    const ov_callbacks callbacks{&MemoryReader::read, &MemoryReader::seek, nullptr, &MemoryReader::tell};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        return pcm;
    const vorbis_info* info = ov_info(&file, -1);
    pcm.channels = info->channels;
    pcm.rate = int(info->rate);
    char block[8192];
    int section = 0;
    for (long n; (n = ov_read(&file, block, sizeof block, 0, 2, 1, &section)) > 0;) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(block);
        pcm.samples.insert(pcm.samples.end(), samples, samples + n / 2);
    }
    ov_clear(&file);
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
