#include "audio/OggVorbisEncoder.h"

#include "core/Error.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <random>

namespace tarnwell {

struct OggVorbisEncoder::State {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    int channels = 0;
    bool finished = false;
    std::vector<std::uint8_t> out;

    void appendPage(const ogg_page& page)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }

    void drainBlocks()
    {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page))
                    appendPage(page);
            }
        }
    }
};

OggVorbisEncoder::OggVorbisEncoder(int channels, int sampleRate, float quality)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.channels = channels;
    vorbis_info_init(&s.info);
    if (channels < 1 || channels > 2
        || vorbis_encode_init_vbr(&s.info, channels, sampleRate, quality) != 0) {
        vorbis_info_clear(&s.info);
        state_.reset();
        throw Error("The Ogg Vorbis encoder does not take " + std::to_string(channels)
                    + " channels at " + std::to_string(sampleRate) + " Hz.");
    }
    vorbis_comment_init(&s.comment);
    vorbis_comment_add_tag(&s.comment, "ENCODER", "Tarnwell");
    vorbis_analysis_init(&s.dsp, &s.info);
    vorbis_block_init(&s.dsp, &s.block);
    // Each stream gets its own serial number, as oggenc does.
    static thread_local std::mt19937 serials{std::random_device{}()};
    ogg_stream_init(&s.stream, static_cast<int>(serials() & 0x7fffffff));

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&s.dsp, &s.comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&s.stream, &header);
    ogg_stream_packetin(&s.stream, &headerComment);
    ogg_stream_packetin(&s.stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&s.stream, &page))
        s.appendPage(page);
}

OggVorbisEncoder::~OggVorbisEncoder()
{
    if (!state_)
        return;
    State& s = *state_;
    ogg_stream_clear(&s.stream);
    vorbis_block_clear(&s.block);
    vorbis_dsp_clear(&s.dsp);
    vorbis_comment_clear(&s.comment);
    vorbis_info_clear(&s.info);
}

void OggVorbisEncoder::write(const float* interleaved, long frames)
{
    State& s = *state_;
    constexpr long Chunk = 1024;
    while (frames > 0) {
        const long n = std::min(frames, Chunk);
        float** buffer = vorbis_analysis_buffer(&s.dsp, static_cast<int>(n));
        for (int c = 0; c < s.channels; ++c) {
            float* dst = buffer[c];
            const float* src = interleaved + c;
            for (long i = 0; i < n; ++i)
                dst[i] = src[i * s.channels];
        }
        vorbis_analysis_wrote(&s.dsp, static_cast<int>(n));
        s.drainBlocks();
        interleaved += n * s.channels;
        frames -= n;
    }
}

std::vector<std::uint8_t> OggVorbisEncoder::finish()
{
    State& s = *state_;
    if (!s.finished) {
        vorbis_analysis_wrote(&s.dsp, 0);
        s.drainBlocks();
        ogg_page page;
        while (ogg_stream_flush(&s.stream, &page))
            s.appendPage(page);
        s.finished = true;
    }
    return std::move(s.out);
}

} // namespace tarnwell
