#include "audio/FFmpegIn.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace tarnwell {

namespace {

// A broken packet is skipped; this many in a row mean the stream does not decode.
constexpr int MaxBadPacketsInARow = 8;

} // namespace

// Bytes in memory as FFmpeg's input reads them: a read position over them.
struct FFmpegIn::Memory {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    static int read(void* opaque, std::uint8_t* out, int wanted)
    {
        auto& memory = *static_cast<Memory*>(opaque);
        const std::size_t count = std::min(std::size_t(std::max(wanted, 0)), memory.size - memory.position);
        if (count == 0)
            return AVERROR_EOF;
        std::memcpy(out, memory.data + memory.position, count);
        memory.position += count;
        return int(count);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& memory = *static_cast<Memory*>(opaque);
        std::int64_t from = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return std::int64_t(memory.size);
        case SEEK_SET:
            break;
        case SEEK_CUR:
            from = std::int64_t(memory.position);
            break;
        case SEEK_END:
            from = std::int64_t(memory.size);
            break;
        default:
            return AVERROR(EINVAL);
        }
        const std::int64_t target = from + offset;
        if (target < 0 || target > std::int64_t(memory.size))
            return AVERROR(EINVAL);
        memory.position = std::size_t(target);
        return target;
    }
};

struct FFmpegIn::State {
    Memory memory;              // what `io` reads, for a stream from memory
    AVIOContext* io = nullptr;  // owned here: FFmpeg leaves a caller's input open
    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> pending; // decoded frames not yet read
    std::size_t pendingOffset = 0;     // in frames
    bool demuxerDone = false;
    bool decoderDone = false;
    std::int64_t skipUntil = -1;       // after a seek: drop frames before this one
    // The time stamp of the first decoded block, which holds frame 0. Decoders
    // with a delay (WMA) stamp it later than the stream's start.
    std::int64_t origin = AV_NOPTS_VALUE;

    // What the resampler is set up for: a damaged stream can change its
    // channels, sample format or rate from one block to the next.
    AVChannelLayout inLayout{};
    int inFormat = -1;
    int inRate = 0;

    ~State()
    {
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        avformat_close_input(&container);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    std::size_t pendingFrames() const
    {
        return channels > 0 ? pending.size() / std::size_t(channels) - pendingOffset : 0;
    }

    // First frame of a decoded block in output frames, or -1 when unknown.
    std::int64_t frameStart(const AVFrame& decoded) const
    {
        const AVStream* s = container->streams[stream];
        const std::int64_t ts = decoded.best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE || origin == AV_NOPTS_VALUE)
            return -1;
        return av_rescale_q(ts - origin, s->time_base, AVRational{1, rate});
    }

    bool configure(const AVChannelLayout& layout, int format, int sourceRate)
    {
        av_channel_layout_uninit(&inLayout);
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0) {
            if (layout.nb_channels < 1)
                return false;
            av_channel_layout_default(&inLayout, layout.nb_channels);
        } else if (av_channel_layout_copy(&inLayout, &layout) < 0) {
            return false;
        }
        inFormat = format;
        inRate = sourceRate;
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, channels);
        swr_free(&resampler);
        const int made = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                             AVSampleFormat(format), sourceRate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        return made >= 0 && swr_init(resampler) >= 0;
    }

    // Converts the frame in `frame` (or drains the resampler when null) into `pending`.
    int convert(const AVFrame* decoded)
    {
        if (decoded && (decoded->format != inFormat || decoded->sample_rate != inRate
                        || av_channel_layout_compare(&decoded->ch_layout, &inLayout) != 0)) {
            if (decoded->sample_rate < 1 || !configure(decoded->ch_layout, decoded->format, decoded->sample_rate))
                return -1;
        }
        const int inSamples = decoded ? decoded->nb_samples : 0;
        const int capacity = swr_get_out_samples(resampler, inSamples);
        if (capacity < 0)
            return -1;
        // swr_convert writes the samples it makes; the rest is cut off below.
        pending.resize(std::size_t(capacity) * std::size_t(channels));
        pendingOffset = 0;
        auto* out = reinterpret_cast<std::uint8_t*>(pending.data());
        const int made = swr_convert(resampler, &out, capacity,
                                     decoded ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr, inSamples);
        if (made < 0) {
            pending.clear();
            return -1;
        }
        pending.resize(std::size_t(made) * std::size_t(channels));
        if (skipUntil >= 0) {
            const std::int64_t start = decoded ? frameStart(*decoded) : -1;
            if (start < 0) {
                skipUntil = -1;
            } else if (start + made <= skipUntil) {
                pending.clear();
            } else {
                pendingOffset = std::size_t(std::max<std::int64_t>(0, skipUntil - start));
                skipUntil = -1;
            }
        }
        return pendingFrames() > 0 ? 1 : 0;
    }

    // Decodes until `pending` holds frames: 1 when it does, 0 at the end, -1 on an error.
    int decodeMore()
    {
        int badPackets = 0;
        while (!decoderDone) {
            int r = avcodec_receive_frame(decoder, frame);
            if (r == 0) {
                if (origin == AV_NOPTS_VALUE)
                    origin = frame->best_effort_timestamp;
                const int got = convert(frame);
                av_frame_unref(frame);
                if (got != 0)
                    return got;
                continue;
            }
            if (r == AVERROR_EOF) {
                decoderDone = true;
                const int got = convert(nullptr);
                return got;
            }
            if (r != AVERROR(EAGAIN))
                return -1;
            if (demuxerDone)
                return -1; // the decoder wants input after it was told the stream ended
            r = av_read_frame(container, packet);
            if (r < 0) {
                // The end of the file, or a file cut short: play what was decoded.
                demuxerDone = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            r = avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                if (++badPackets >= MaxBadPacketsInARow)
                    return -1;
            } else {
                badPackets = 0;
            }
        }
        return 0;
    }
};

FFmpegIn::FFmpegIn()
{
    // A damaged file makes FFmpeg report every bad frame on stderr; the
    // decoder reports what matters through its results instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

FFmpegIn::~FFmpegIn()
{
    close();
}

bool FFmpegIn::accepts(const AVFormatContext&, const AVCodecParameters&) const
{
    return true;
}

bool FFmpegIn::openFile(const std::filesystem::path& path, Format& format)
{
    auto state = std::make_unique<State>();
    if (avformat_open_input(&state->container, path.c_str(), nullptr, nullptr) < 0)
        return false;
    return openStream(std::move(state), format);
}

bool FFmpegIn::openData(const std::uint8_t* data, std::size_t size, const std::filesystem::path& name,
                        Format& format)
{
    auto state = std::make_unique<State>();
    state->memory = Memory{data, size, 0};
    constexpr int IoBufferSize = 32768;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferSize));
    if (!buffer)
        return false;
    state->io = avio_alloc_context(buffer, IoBufferSize, 0, &state->memory, &Memory::read, nullptr, &Memory::seek);
    if (!state->io) {
        av_free(buffer);
        return false;
    }
    state->container = avformat_alloc_context();
    if (!state->container)
        return false;
    state->container->pb = state->io;
    // The name plays the part of a file's name when FFmpeg guesses the
    // format, so the bytes of a file read as the file itself does.
    if (avformat_open_input(&state->container, name.string().c_str(), nullptr, nullptr) < 0)
        return false;
    return openStream(std::move(state), format);
}

bool FFmpegIn::openStream(std::unique_ptr<State> state, Format& format)
{
    // The check runs on the window thread: half a second of the stream tells
    // its format, where FFmpeg would otherwise read five.
    state->container->max_analyze_duration = AV_TIME_BASE / 2;
    if (avformat_find_stream_info(state->container, nullptr) < 0)
        return false;
    const AVCodec* codec = nullptr;
    state->stream = av_find_best_stream(state->container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (state->stream < 0 || !codec)
        return false;
    AVStream* stream = state->container->streams[state->stream];
    if (!accepts(*state->container, *stream->codecpar))
        return false;
    for (unsigned i = 0; i < state->container->nb_streams; ++i)
        if (int(i) != state->stream)
            state->container->streams[i]->discard = AVDISCARD_ALL;

    state->decoder = avcodec_alloc_context3(codec);
    if (!state->decoder || avcodec_parameters_to_context(state->decoder, stream->codecpar) < 0)
        return false;
    state->decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(state->decoder, codec, nullptr) < 0)
        return false;
    const int inChannels = state->decoder->ch_layout.nb_channels;
    state->rate = state->decoder->sample_rate;
    if (inChannels < 1 || state->rate < 1)
        return false;
    state->channels = std::min(inChannels, 2);

    if (!state->configure(state->decoder->ch_layout, state->decoder->sample_fmt, state->rate))
        return false;
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame)
        return false;

    // The validity check includes the first block of audio: a file whose
    // headers read but whose data does not decode is no playable file.
    if (state->decodeMore() < 0)
        return false;

    format.channels = state->channels;
    format.sampleRate = state->rate;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        format.frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, state->rate});
    else if (state->container->duration != AV_NOPTS_VALUE && state->container->duration > 0)
        format.frames = av_rescale_q(state->container->duration, AV_TIME_BASE_Q, AVRational{1, state->rate});
    else
        format.frames = state->decoderDone && state->pendingFrames() == 0 ? 0 : -1;
    format.seekable = state->container->pb && (state->container->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    state_ = std::move(state);
    return true;
}

void FFmpegIn::closeFile()
{
    state_.reset();
}

bool FFmpegIn::seekFrame(std::int64_t frame)
{
    if (!state_)
        return false;
    AVStream* stream = state_->container->streams[state_->stream];
    // Land a little early: a decoder with a delay needs a few packets before
    // its first block, and the frames before the target are dropped anyway.
    constexpr std::int64_t LeadInFrames = 8192;
    const std::int64_t origin = state_->origin != AV_NOPTS_VALUE ? state_->origin
                              : stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const std::int64_t ts = origin + av_rescale_q(std::max<std::int64_t>(0, frame - LeadInFrames),
                                                  AVRational{1, state_->rate}, stream->time_base);
    if (av_seek_frame(state_->container, state_->stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(state_->decoder);
    swr_close(state_->resampler);
    if (swr_init(state_->resampler) < 0)
        return false;
    state_->pending.clear();
    state_->pendingOffset = 0;
    state_->demuxerDone = false;
    state_->decoderDone = false;
    state_->skipUntil = frame;
    return true;
}

long FFmpegIn::readFrames(std::int16_t* out, long frames)
{
    if (!state_)
        return -1;
    long done = 0;
    while (done < frames) {
        if (state_->pendingFrames() == 0) {
            const int r = state_->decodeMore();
            if (r < 0)
                return done > 0 ? done : -1;
            if (r == 0)
                break;
        }
        const std::size_t take = std::min<std::size_t>(state_->pendingFrames(), std::size_t(frames - done));
        const std::size_t ch = std::size_t(state_->channels);
        std::memcpy(out + std::size_t(done) * ch, state_->pending.data() + state_->pendingOffset * ch,
                    take * ch * sizeof(std::int16_t));
        state_->pendingOffset += take;
        done += long(take);
    }
    return done;
}

bool WaveIn::accepts(const AVFormatContext& container, const AVCodecParameters&) const
{
    return std::string_view(container.iformat->name) == "wav";
}

bool MP3In::accepts(const AVFormatContext& container, const AVCodecParameters& codec) const
{
    return std::string_view(container.iformat->name) == "mp3" && codec.codec_id == AV_CODEC_ID_MP3;
}

bool WMIn::accepts(const AVFormatContext& container, const AVCodecParameters& codec) const
{
    const std::string_view name(container.iformat->name);
    if (name != "asf" && name != "asf_o")
        return false;
    switch (codec.codec_id) {
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE:
        return true;
    default:
        return false;
    }
}

} // namespace tarnwell
