#pragma once
// A song as sound: decoded samples started at their frames, mixed into
// stereo 44.1 kHz 16-bit PCM block by block. A sound is decoded once and
// shared by every start that plays it; the mix holds no more than a block.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr int MixRate = 44100;
inline constexpr int MixChannels = 2;

// A sample decoded at MixRate, mono (one channel, played on both sides) or
// stereo, interleaved.
struct DecodedSound {
    int channels = 1;
    std::vector<std::int16_t> pcm;
    std::int64_t frames() const { return channels ? static_cast<std::int64_t>(pcm.size()) / channels : 0; }
};

// One start of a sound: from frame `start` of the song for at most
// `length` frames (its sound's whole length unless something cuts it).
struct SoundStart {
    std::int64_t start = 0;
    std::int64_t length = 0;
    const DecodedSound* sound = nullptr;
};

// What a song plays: its starts by frame, and the sounds they share (kept
// alive here).
struct SongSoundPlan {
    std::vector<SoundStart> starts;
    std::vector<std::shared_ptr<const DecodedSound>> sounds;
    // The frame where the last sound ends.
    std::int64_t endFrame() const;
    // Sorts the starts by frame (starts of one frame keep their order).
    void sortStarts();
};

// The mix's headroom: every sound at this fixed gain, and above the knee a
// soft limit that never reaches full scale, so a mix of many sounds does not
// clip.
inline constexpr double MixGainDecibels = -6.0;
inline constexpr double MixKneeDecibels = -1.0;
// "Mixed at a fixed gain of -6 dB, softly limited above -1 dBFS."
std::string MixGainLine();

// Renders a plan from any frame on, one block after another; a jump costs
// one look-up. Not for use by two threads at once.
class SongMixer {
public:
    explicit SongMixer(std::shared_ptr<const SongSoundPlan> plan);

    std::int64_t position() const { return position_; }
    std::int64_t totalFrames() const { return total_; }
    void seek(std::int64_t frame);
    // Mixes the next `frames` frames into `out` (interleaved stereo) and
    // moves on; past the end it writes silence. Returns the frames written
    // before the end.
    long render(std::int16_t* out, long frames);

private:
    std::shared_ptr<const SongSoundPlan> plan_;
    std::int64_t total_ = 0;
    std::int64_t position_ = 0;
    std::size_t next_ = 0;             // the first start not yet sounding
    std::vector<std::size_t> active_;  // starts that may sound in the next block
    std::vector<float> mix_;
    std::int64_t longest_ = 0;
};

} // namespace tarnwell
