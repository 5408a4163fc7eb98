#pragma once
// Any sound file that FFmpeg reads (libavformat, libavcodec, libswresample),
// from disk or from memory, decoded to 16-bit PCM at the file's own rate, mono
// or stereo. WaveIn, MP3In and WMIn accept only their own container and codec.
#include "audio/AudioInput.h"

#include <memory>

struct AVFormatContext;
struct AVCodecParameters;

namespace tarnwell {

class FFmpegIn : public AudioInput {
public:
    FFmpegIn();
    ~FFmpegIn() override;

protected:
    // Whether this decoder takes a file of this container and codec.
    virtual bool accepts(const AVFormatContext& container, const AVCodecParameters& codec) const;

    bool openFile(const std::filesystem::path& path, Format& format) override;
    bool openData(const std::uint8_t* data, std::size_t size, const std::filesystem::path& name,
                  Format& format) override;
    void closeFile() override;
    bool seekFrame(std::int64_t frame) override;
    long readFrames(std::int16_t* out, long frames) override;

private:
    struct State;
    struct Memory;
    // Finds the audio stream of the container `state` opened and its first block.
    bool openStream(std::unique_ptr<State> state, Format& format);
    std::unique_ptr<State> state_;
};

// WAV files, PCM or any compressed format that FFmpeg decodes.
class WaveIn final : public FFmpegIn {
protected:
    bool accepts(const AVFormatContext& container, const AVCodecParameters& codec) const override;
};

// MPEG-1/2 Layer III streams (layers I and II in an .mp3 file are not MP3).
class MP3In final : public FFmpegIn {
protected:
    bool accepts(const AVFormatContext& container, const AVCodecParameters& codec) const override;
};

// Windows Media Audio in an ASF container.
class WMIn final : public FFmpegIn {
protected:
    bool accepts(const AVFormatContext& container, const AVCodecParameters& codec) const override;
};

} // namespace tarnwell
