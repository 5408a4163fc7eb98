#include "render/MixInput.h"

#include <algorithm>

namespace tarnwell {

MixInput::MixInput(std::shared_ptr<const SongSoundPlan> plan, std::int64_t startFrame)
    : mixer_(std::move(plan)), startFrame_(std::max<std::int64_t>(startFrame, 0))
{
    // Samples are decoded ahead on a worker: the output's thread seldom waits.
    mixer_.decodeAhead(DecodeAheadFrames);
    // Nothing is read from a file: the input opens as bytes in memory.
    setData(nullptr, 0, "song.wav");
}

MixInput::~MixInput()
{
    close();
}

bool MixInput::openFile(const std::filesystem::path&, Format&)
{
    return false;
}

bool MixInput::openData(const std::uint8_t*, std::size_t, const std::filesystem::path&, Format& format)
{
    format.channels = MixChannels;
    format.sampleRate = MixRate;
    format.frames = std::max<std::int64_t>(mixer_.totalFrames() - startFrame_, 0);
    format.seekable = true;
    mixer_.seek(startFrame_);
    return true;
}

bool MixInput::seekFrame(std::int64_t frame)
{
    mixer_.seek(startFrame_ + frame);
    return true;
}

long MixInput::readFrames(std::int16_t* out, long frames)
{
    const std::int64_t left = mixer_.totalFrames() - mixer_.position();
    const long n = static_cast<long>(std::clamp<std::int64_t>(left, 0, frames));
    if (n > 0)
        mixer_.render(out, n);
    return n;
}

} // namespace tarnwell
