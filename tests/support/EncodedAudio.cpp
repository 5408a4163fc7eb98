#include "support/EncodedAudio.h"

#include "audio/FFmpegIn.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tarnwell::test {

namespace {

void check(int result, const char* what)
{
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

struct FlacEncoding {
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool ioOpen = false;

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

    void drain(AVStream* stream, const AVFrame* input)
    {
        check(avcodec_send_frame(encoder, input), "avcodec_send_frame");
        for (;;) {
            const int r = avcodec_receive_packet(encoder, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r, "avcodec_receive_packet");
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(container, packet), "av_interleaved_write_frame");
        }
    }
};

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
    const AVCodec* codec = avcodec_find_encoder_by_name("flac");
    if (!codec)
        throw std::runtime_error("no encoder flac");
    FlacEncoding e;
    check(avformat_alloc_output_context2(&e.container, nullptr, "flac", path.c_str()), "output context");
    AVStream* stream = avformat_new_stream(e.container, nullptr);
    e.encoder = avcodec_alloc_context3(codec);
    if (!stream || !e.encoder)
        throw std::runtime_error("out of memory");
    e.encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    e.encoder->sample_rate = rate;
    av_channel_layout_default(&e.encoder->ch_layout, channels);
    e.encoder->time_base = AVRational{1, rate};
    check(avcodec_open2(e.encoder, codec, nullptr), "avcodec_open2");
    check(avcodec_parameters_from_context(stream->codecpar, e.encoder), "codec parameters");
    stream->time_base = e.encoder->time_base;
    check(avio_open(&e.container->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    e.ioOpen = true;
    check(avformat_write_header(e.container, nullptr), "avformat_write_header");

    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet)
        throw std::runtime_error("out of memory");
    const int frameSize = e.encoder->frame_size > 0 ? e.encoder->frame_size : 4608;
    for (long written = 0; written < frames;) {
        const int n = int(std::min<long>(frameSize, frames - written));
        av_frame_unref(e.frame);
        e.frame->format = e.encoder->sample_fmt;
        e.frame->sample_rate = rate;
        check(av_channel_layout_copy(&e.frame->ch_layout, &e.encoder->ch_layout), "layout");
        e.frame->nb_samples = n;
        check(av_frame_get_buffer(e.frame, 0), "av_frame_get_buffer");
        auto* samples = reinterpret_cast<std::int16_t*>(e.frame->data[0]);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                samples[i * channels + c] = std::int16_t(
                    std::lround(12000.0 * std::sin(2.0 * M_PI * 330.0 * (c + 1) * double(written + i) / rate)));
        e.frame->pts = written;
        e.drain(stream, e.frame);
        written += n;
    }
    e.drain(stream, nullptr);
    check(av_write_trailer(e.container), "av_write_trailer");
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
