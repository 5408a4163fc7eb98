#include "audio/VorbisIn.h"

// The library's own stdio callbacks (OV_CALLBACKS_NOCLOSE) are used.
#include <vorbis/vorbisfile.h>

#include "audio/VorbisSetups.h"
#include "core/SampleRounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tarnwell {

namespace {

// Where the channels of an Ogg Vorbis stream sit, as weights on the left and
// right output; the stream's channel order is fixed by its channel count.
struct Weights {
    float left;
    float right;
};

std::vector<Weights> stereoWeights(int channels)
{
    constexpr Weights L{1, 0}, R{0, 1}, C{0.7071f, 0.7071f}, LFE{0.5f, 0.5f};
    switch (channels) {
    case 3: return {L, C, R};
    case 4: return {L, R, L, R};
    case 5: return {L, C, R, L, R};
    case 6: return {L, C, R, L, R, LFE};
    case 7: return {L, C, R, L, R, C, LFE};
    case 8: return {L, C, R, L, R, L, R, LFE};
    default: {
        // Beyond the defined orders: alternate sides.
        std::vector<Weights> weights;
        for (int c = 0; c < channels; ++c)
            weights.push_back(c % 2 == 0 ? L : R);
        return weights;
    }
    }
}

std::int16_t toPcm16(float value)
{
    // Limited before rounding: the same as after, and within the rounding's range.
    return static_cast<std::int16_t>(RoundedToNearest(std::clamp(value * 32767.0f, -32768.0f, 32767.0f)));
}

} // namespace

// The bytes of a stream in memory and the read position in them.
struct VorbisIn::Memory {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    static std::size_t read(void* out, std::size_t size, std::size_t count, void* source)
    {
        auto& m = *static_cast<Memory*>(source);
        if (size == 0)
            return 0;
        const std::size_t items = std::min(count, (m.size - m.at) / size);
        std::memcpy(out, m.data + m.at, items * size);
        m.at += items * size;
        return items;
    }
    static int seek(void* source, ogg_int64_t offset, int whence)
    {
        auto& m = *static_cast<Memory*>(source);
        const ogg_int64_t base = whence == SEEK_SET ? 0
            : whence == SEEK_CUR                    ? static_cast<ogg_int64_t>(m.at)
            : whence == SEEK_END                    ? static_cast<ogg_int64_t>(m.size)
                                                    : -1;
        if (base < 0 || base + offset < 0 || base + offset > static_cast<ogg_int64_t>(m.size))
            return -1;
        m.at = static_cast<std::size_t>(base + offset);
        return 0;
    }
    static long tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->at); }
};

struct VorbisIn::State {
    std::FILE* file = nullptr; // or the bytes of `memory`
    Memory memory;
    OggVorbis_File vf{};
    int outputChannels = 0;

    // The built setup of another stream with the same headers, standing in
    // for this stream's own (kept in `ownSetup` and put back before closing,
    // as libvorbisfile frees it).
    std::shared_ptr<const VorbisSetup> sharedSetup;
    void* ownSetup = nullptr;
    bool setupChosen = false;

    // The down-mix of streams of more than two channels, made once for the
    // channel count of the current logical stream.
    int mixChannels = 0;
    std::vector<Weights> weights;
    float leftSum = 0;
    float rightSum = 0;

    void prepareMix(int channels)
    {
        if (channels == mixChannels)
            return;
        mixChannels = channels;
        weights = stereoWeights(channels);
        leftSum = rightSum = 0;
        for (const auto& w : weights) {
            leftSum += w.left;
            rightSum += w.right;
        }
    }

    // Called before the first read or seek, which make the first decoder and
    // with it the codebook tables: a stream of one link whose headers match
    // a setup already built takes that setup instead of its own. The tables
    // are the same ones that its own headers would give.
    void chooseSetup()
    {
        if (setupChosen)
            return;
        setupChosen = true;
        if (!vf.seekable || ov_streams(&vf) != 1 || vf.ready_state >= INITSET)
            return;
        long serial = 0;
        std::shared_ptr<const VorbisSetup> setup;
        if (file) {
            // Read from the start, then back to where libvorbisfile left the file.
            const auto at = ftello(file);
            if (at < 0 || fseeko(file, 0, SEEK_SET) != 0)
                return;
            setup = SharedVorbisSetup([this](unsigned char* out, std::size_t size) { return std::fread(out, 1, size, file); },
                                      serial);
            if (fseeko(file, at, SEEK_SET) != 0)
                return;
        } else {
            Memory fromStart{memory.data, memory.size, 0};
            setup = SharedVorbisSetup(
                [&fromStart](unsigned char* out, std::size_t size) { return Memory::read(out, 1, size, &fromStart); },
                serial);
        }
        if (!setup)
            return;
        vorbis_info& own = vf.vi[0];
        auto& other = const_cast<vorbis_info&>(setup->info()); // vorbis_info_blocksize only reads it
        if (serial != ov_serialnumber(&vf, 0) || other.channels != own.channels || other.rate != own.rate
            || vorbis_info_blocksize(&other, 0) != vorbis_info_blocksize(&own, 0)
            || vorbis_info_blocksize(&other, 1) != vorbis_info_blocksize(&own, 1))
            return;
        ownSetup = own.codec_setup;
        own.codec_setup = other.codec_setup;
        sharedSetup = std::move(setup);
    }

    void clear()
    {
        if (ownSetup)
            vf.vi[0].codec_setup = ownSetup;
        ov_clear(&vf);
        if (file)
            std::fclose(file);
    }
};

VorbisIn::VorbisIn() = default;

VorbisIn::~VorbisIn()
{
    close();
}

bool VorbisIn::openFile(const std::filesystem::path& path, Format& format)
{
    auto state = std::make_unique<State>();
    state->file = std::fopen(path.c_str(), "rb");
    if (!state->file)
        return false;
    std::FILE* file = state->file;
    return openStream(std::move(state), file, &OV_CALLBACKS_NOCLOSE, format);
}

bool VorbisIn::openData(const std::uint8_t* data, std::size_t size, const std::filesystem::path&, Format& format)
{
    auto state = std::make_unique<State>();
    state->memory = Memory{data, size, 0};
    void* source = &state->memory;
    static const ov_callbacks callbacks{&Memory::read, &Memory::seek, nullptr, &Memory::tell};
    return openStream(std::move(state), source, &callbacks, format);
}

bool VorbisIn::openStream(std::unique_ptr<State> state, void* source, const void* callbacks, Format& format)
{
    const auto closeSource = [&] {
        if (state->file)
            std::fclose(state->file);
    };
    if (ov_open_callbacks(source, &state->vf, nullptr, 0, *static_cast<const ov_callbacks*>(callbacks)) != 0) {
        // ov_open_callbacks leaves the source to us when it fails.
        closeSource();
        return false;
    }
    const vorbis_info* info = ov_info(&state->vf, -1);
    if (!info || info->channels < 1 || info->rate < 1) {
        ov_clear(&state->vf);
        closeSource();
        return false;
    }
    state->outputChannels = std::min(info->channels, 2);
    format.channels = state->outputChannels;
    format.sampleRate = static_cast<int>(info->rate);
    format.seekable = ov_seekable(&state->vf) != 0;
    const ogg_int64_t total = format.seekable ? ov_pcm_total(&state->vf, -1) : OV_EINVAL;
    format.frames = total >= 0 ? total : -1;
    state_ = std::move(state);
    return true;
}

void VorbisIn::closeFile()
{
    if (!state_)
        return;
    state_->clear();
    state_.reset();
}

bool VorbisIn::seekFrame(std::int64_t frame)
{
    if (!state_)
        return false;
    state_->chooseSetup();
    return ov_pcm_seek(&state_->vf, frame) == 0;
}

long VorbisIn::readFrames(std::int16_t* out, long frames)
{
    if (!state_)
        return -1;
    state_->chooseSetup();
    long done = 0;
    while (done < frames) {
        float** pcm = nullptr;
        int section = 0;
        const long got = ov_read_float(&state_->vf, &pcm, static_cast<int>(std::min<long>(frames - done, 4096)), &section);
        if (got == OV_HOLE)
            continue; // a gap in the data: libvorbisfile goes on after it
        if (got < 0)
            return done > 0 ? done : -1;
        if (got == 0)
            break;
        const vorbis_info* info = ov_info(&state_->vf, section);
        const int inChannels = info ? info->channels : state_->outputChannels;
        std::int16_t* dst = out + done * state_->outputChannels;
        if (state_->outputChannels == 1) {
            for (long i = 0; i < got; ++i)
                dst[i] = toPcm16(pcm[0][i]);
        } else if (inChannels == 1) {
            for (long i = 0; i < got; ++i)
                dst[2 * i] = dst[2 * i + 1] = toPcm16(pcm[0][i]);
        } else if (inChannels == 2) {
            for (long i = 0; i < got; ++i) {
                dst[2 * i] = toPcm16(pcm[0][i]);
                dst[2 * i + 1] = toPcm16(pcm[1][i]);
            }
        } else {
            state_->prepareMix(inChannels);
            const auto& weights = state_->weights;
            for (long i = 0; i < got; ++i) {
                float left = 0, right = 0;
                for (int c = 0; c < inChannels; ++c) {
                    left += weights[std::size_t(c)].left * pcm[c][i];
                    right += weights[std::size_t(c)].right * pcm[c][i];
                }
                dst[2 * i] = toPcm16(left / state_->leftSum);
                dst[2 * i + 1] = toPcm16(right / state_->rightSum);
            }
        }
        done += got;
    }
    return done;
}

} // namespace tarnwell
