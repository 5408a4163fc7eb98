#include "support/AudioEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tarnwell::test {

namespace {

struct Encoding {
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool ioOpen = false;

    ~Encoding()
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
};

void check(int result, const char* what)
{
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

void drain(Encoding& e, AVStream* stream, const AVFrame* frame)
{
    check(avcodec_send_frame(e.encoder, frame), "avcodec_send_frame");
    for (;;) {
        const int r = avcodec_receive_packet(e.encoder, e.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        check(r, "avcodec_receive_packet");
        av_packet_rescale_ts(e.packet, e.encoder->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        check(av_interleaved_write_frame(e.container, e.packet), "av_interleaved_write_frame");
    }
}

} // namespace

void encodeAudio(const std::filesystem::path& path, const AudioEncoding& how, int channels, long frames,
                 int rate, const FillSamples& fill)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(how.encoder);
    if (!codec)
        throw std::runtime_error(std::string("no encoder ") + how.encoder);
    Encoding e;
    check(avformat_alloc_output_context2(&e.container, nullptr, how.container, path.c_str()), "output context");
    AVStream* stream = avformat_new_stream(e.container, nullptr);
    e.encoder = avcodec_alloc_context3(codec);
    if (!stream || !e.encoder)
        throw std::runtime_error("out of memory");
    e.encoder->sample_fmt = how.sampleFormat;
    e.encoder->sample_rate = rate;
    av_channel_layout_default(&e.encoder->ch_layout, channels);
    if (how.bitRate > 0)
        e.encoder->bit_rate = how.bitRate;
    e.encoder->time_base = AVRational{1, rate};
    if (e.container->oformat->flags & AVFMT_GLOBALHEADER)
        e.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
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
    const int frameSize = e.encoder->frame_size > 0 ? e.encoder->frame_size : how.frameSize;
    for (long written = 0; written < frames;) {
        const int n = int(std::min<long>(frameSize, frames - written));
        av_frame_unref(e.frame);
        e.frame->format = e.encoder->sample_fmt;
        e.frame->sample_rate = rate;
        check(av_channel_layout_copy(&e.frame->ch_layout, &e.encoder->ch_layout), "layout");
        e.frame->nb_samples = n;
        check(av_frame_get_buffer(e.frame, 0), "av_frame_get_buffer");
        fill(*e.frame, written);
        e.frame->pts = written;
        drain(e, stream, e.frame);
        written += n;
    }
    drain(e, stream, nullptr);
    check(av_write_trailer(e.container), "av_write_trailer");
}

} // namespace tarnwell::test
