#pragma once
// Ogg Vorbis files through libvorbisfile, from disk or from memory.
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
    bool openData(const std::uint8_t* data, std::size_t size, const std::filesystem::path& name,
                  Format& format) override;
    void closeFile() override;
    bool seekFrame(std::int64_t frame) override;
    long readFrames(std::int16_t* out, long frames) override;

private:
    struct State;
    struct Memory;
    // Opens the stream that `state` reads from `source` with `callbacks` (an
    // ov_callbacks); false (leaving nothing open) when it is no Ogg Vorbis.
    bool openStream(std::unique_ptr<State> state, void* source, const void* callbacks, Format& format);
    std::unique_ptr<State> state_;
};

} // namespace tarnwell
