#pragma once
// Ogg Vorbis files through libvorbisfile.
#include "audio/AudioInput.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace tarnwell {

class VorbisIn final : public AudioInput {
public:
    VorbisIn();
    ~VorbisIn() override;

protected:
    bool openFile(const std::filesystem::path& path, Format& format) override;
    void closeFile() override;
    bool seekFrame(std::int64_t frame) override;
    long readFrames(std::int16_t* out, long frames) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarnwell
