#include "render/SoundFileWriter.h"

#include "audio/OggVorbisEncoder.h"
#include "core/Error.h"
#include "core/LittleEndian.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

constexpr long BlockFrames = 8192;

struct WavHeader {
    char riff[4];
    le_uint32 riffSize;
    char wave[4];
    char fmt[4];
    le_uint32 fmtSize;      // 16
    le_uint16 format;       // 1: PCM
    le_uint16 channels;
    le_uint32 rate;
    le_uint32 bytesPerSecond;
    le_uint16 blockAlign;
    le_uint16 bitsPerSample;
    char data[4];
    le_uint32 dataSize;
};
static_assert(sizeof(WavHeader) == 44);

[[noreturn]] void cannotWrite(const fs::path& path)
{
    throw Error("Cannot write \"" + path.string() + "\".");
}

void writeWav(SongMixer& mixer, std::int64_t frames, const fs::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        cannotWrite(path);
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * MixChannels * 2;
    if (bytes > 0xFFFFFFFFull - 36)
        throw Error("The sound is too long for a WAV file: write it as FLAC or Ogg Vorbis.");
    WavHeader h{};
    std::memcpy(h.riff, "RIFF", 4);
    h.riffSize = static_cast<std::uint32_t>(36 + bytes);
    std::memcpy(h.wave, "WAVE", 4);
    std::memcpy(h.fmt, "fmt ", 4);
    h.fmtSize = 16u;
    h.format = std::uint16_t{1};
    h.channels = static_cast<std::uint16_t>(MixChannels);
    h.rate = static_cast<std::uint32_t>(MixRate);
    h.bytesPerSecond = static_cast<std::uint32_t>(MixRate * MixChannels * 2);
    h.blockAlign = static_cast<std::uint16_t>(MixChannels * 2);
    h.bitsPerSample = std::uint16_t{16};
    std::memcpy(h.data, "data", 4);
    h.dataSize = static_cast<std::uint32_t>(bytes);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    std::vector<std::int16_t> block(BlockFrames * MixChannels);
    std::vector<char> le(block.size() * 2);
    for (std::int64_t done = 0; done < frames;) {
        const long n = static_cast<long>(std::min<std::int64_t>(BlockFrames, frames - done));
        mixer.render(block.data(), n);
        for (long i = 0; i < n * MixChannels; ++i) {
            const auto v = static_cast<std::uint16_t>(block[static_cast<std::size_t>(i)]);
            le[static_cast<std::size_t>(2 * i)] = static_cast<char>(v & 0xFF);
            le[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>(v >> 8);
        }
        out.write(le.data(), n * MixChannels * 2);
        done += n;
    }
    out.close();
    if (!out)
        cannotWrite(path);
}

void writeOgg(SongMixer& mixer, std::int64_t frames, const fs::path& path)
{
    OggVorbisEncoder encoder(MixChannels, MixRate, 0.5f);
    std::vector<std::int16_t> block(BlockFrames * MixChannels);
    std::vector<float> floats(block.size());
    for (std::int64_t done = 0; done < frames;) {
        const long n = static_cast<long>(std::min<std::int64_t>(BlockFrames, frames - done));
        mixer.render(block.data(), n);
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * MixChannels; ++i)
            floats[i] = static_cast<float>(block[i]) / 32768.0f;
        encoder.write(floats.data(), n);
        done += n;
    }
    const std::vector<std::uint8_t> bytes = encoder.finish();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        cannotWrite(path);
}

struct FlacEncoding {
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;
    bool ioOpen = false;
    fs::path path;

    ~FlacEncoding()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (container) {
            if (ioOpen)
                avio_closep(&container->pb);
            avformat_free_context(container);
        }
    }
    void check(int result) const
    {
        if (result < 0)
            cannotWrite(path);
    }
    void send(const AVFrame* f)
    {
        check(avcodec_send_frame(encoder, f));
        for (;;) {
            const int r = avcodec_receive_packet(encoder, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r);
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(container, packet));
        }
    }
};

void writeFlac(SongMixer& mixer, std::int64_t frames, const fs::path& path)
{
    FlacEncoding e;
    e.path = path;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    if (!codec)
        throw Error("This build cannot write FLAC files.");
    e.check(avformat_alloc_output_context2(&e.container, nullptr, "flac", path.c_str()));
    e.stream = avformat_new_stream(e.container, nullptr);
    e.encoder = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.stream || !e.encoder || !e.frame || !e.packet)
        throw std::bad_alloc();
    e.encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    e.encoder->sample_rate = MixRate;
    av_channel_layout_default(&e.encoder->ch_layout, MixChannels);
    e.encoder->time_base = AVRational{1, MixRate};
    e.check(avcodec_open2(e.encoder, codec, nullptr));
    e.check(avcodec_parameters_from_context(e.stream->codecpar, e.encoder));
    e.stream->time_base = e.encoder->time_base;
    e.check(avio_open(&e.container->pb, path.c_str(), AVIO_FLAG_WRITE));
    e.ioOpen = true;
    e.check(avformat_write_header(e.container, nullptr));
    const long frameSize = e.encoder->frame_size > 0 ? e.encoder->frame_size : 4608;
    for (std::int64_t done = 0; done < frames;) {
        const long n = static_cast<long>(std::min<std::int64_t>(frameSize, frames - done));
        av_frame_unref(e.frame);
        e.frame->format = AV_SAMPLE_FMT_S16;
        e.frame->sample_rate = MixRate;
        e.check(av_channel_layout_copy(&e.frame->ch_layout, &e.encoder->ch_layout));
        e.frame->nb_samples = static_cast<int>(n);
        e.check(av_frame_get_buffer(e.frame, 0));
        mixer.render(reinterpret_cast<std::int16_t*>(e.frame->data[0]), n);
        e.frame->pts = done;
        e.send(e.frame);
        done += n;
    }
    e.send(nullptr);
    e.check(av_write_trailer(e.container));
}

} // namespace

std::optional<SoundFileKind> SoundFileKindOf(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav")
        return SoundFileKind::Wav;
    if (extension == ".ogg")
        return SoundFileKind::Ogg;
    if (extension == ".flac")
        return SoundFileKind::Flac;
    return std::nullopt;
}

void WriteSoundFile(SongMixer& mixer, std::int64_t frames, const fs::path& path, SoundFileKind kind)
{
    switch (kind) {
    case SoundFileKind::Wav:
        return writeWav(mixer, frames, path);
    case SoundFileKind::Ogg:
        return writeOgg(mixer, frames, path);
    case SoundFileKind::Flac:
        return writeFlac(mixer, frames, path);
    }
}

} // namespace tarnwell
