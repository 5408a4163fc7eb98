#pragma once
// A rendered song as a sound input for the player's output: stereo 44.1 kHz
// PCM mixed as it is read, from a frame of the song on.
#include "audio/AudioInput.h"
#include "render/SongMix.h"

#include <memory>

namespace tarnwell {

class MixInput final : public AudioInput {
public:
    // Plays `plan` from `startFrame` on: frame 0 of this input is that frame.
    MixInput(std::shared_ptr<const SongSoundPlan> plan, std::int64_t startFrame);
    ~MixInput() override;
    std::int64_t startFrame() const { return startFrame_; }

protected:
    bool openFile(const std::filesystem::path& path, Format& format) override;
    bool openData(const std::uint8_t* data, std::size_t size, const std::filesystem::path& name,
                  Format& format) override;
    void closeFile() override {}
    bool seekFrame(std::int64_t frame) override;
    long readFrames(std::int16_t* out, long frames) override;

private:
    SongMixer mixer_;
    std::int64_t startFrame_;
};

} // namespace tarnwell
