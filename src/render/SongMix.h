#pragma once
// A song as sound: samples started at their frames, mixed into stereo
// 44.1 kHz 16-bit PCM block by block. A sound is decoded once, just before
// its first start, shared by every start that plays it and let go after its
// last; the mix holds no more than a block.
#include <cstdint>
#include <memory>
#include <mutex>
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

// A sample as the mix takes it: its length known before its sound is
// decoded, decoded when a start first needs it (the mix lets the sound go
// after its last start ends). Mixes that play at once (the difficulties of
// a song rendered side by side) share one decoded sound. Safe to use from
// several threads at once.
class SoundSource {
public:
    explicit SoundSource(std::int64_t frames) : frames_(frames) {}
    virtual ~SoundSource() = default;
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    // Frames at MixRate.
    std::int64_t frames() const { return frames_; }
    // The sound, exactly frames() frames long (silence where the decoder
    // gives less than its length said): the one decoded before while anyone
    // still holds it, else decoded again.
    std::shared_ptr<const DecodedSound> decode() const;
    // How many times it was decoded.
    int decodes() const;

    // A sound decoded already.
    static std::shared_ptr<const SoundSource> Decoded(std::shared_ptr<const DecodedSound> sound);

protected:
    // nullptr when it does not decode (any more).
    virtual std::shared_ptr<const DecodedSound> decodeSound() const = 0;

private:
    std::int64_t frames_;
    mutable std::mutex mutex_;
    mutable std::weak_ptr<const DecodedSound> held_;
    mutable int decodes_ = 0;
};

// One start of a sound: from frame `start` of the song for at most
// `length` frames (its sound's whole length unless something cuts it).
struct SoundStart {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::uint32_t sound = 0; // among SongSoundPlan::sounds
};

// What a song plays: its starts by frame, and the sounds they share.
struct SongSoundPlan {
    std::vector<SoundStart> starts;
    std::vector<std::shared_ptr<const SoundSource>> sounds;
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
// one look-up. A sound is decoded when its first start sounds and let go
// when its last start has ended, so the mix holds only the sounds of the
// part being played. Not for use by two threads at once.
class SongMixer {
public:
    explicit SongMixer(std::shared_ptr<const SongSoundPlan> plan);
    ~SongMixer();
    SongMixer(SongMixer&&) noexcept;
    SongMixer& operator=(SongMixer&&) = delete;

    // From now on a worker thread decodes the sounds of the next `frames`
    // frames while this mixes, so that the mix seldom waits for a decoder;
    // what it mixes stays the same.
    void decodeAhead(std::int64_t frames);

    std::int64_t position() const { return position_; }
    std::int64_t totalFrames() const { return total_; }
    void seek(std::int64_t frame);
    // Mixes the next `frames` frames into `out` (interleaved stereo) and
    // moves on; past the end it writes silence. Returns the frames written
    // before the end.
    long render(std::int16_t* out, long frames);

    // The sounds decoded and held now, and the most held at once so far.
    std::size_t heldSounds() const { return held_; }
    std::size_t mostHeldSounds() const { return mostHeld_; }

private:
    struct Ahead;

    void startSounding(std::size_t index);
    void stopSounding(std::size_t index);
    void letGoIfDone(std::size_t sound);
    std::shared_ptr<const DecodedSound> acquire(std::uint32_t sound);

    std::shared_ptr<const SongSoundPlan> plan_;
    std::int64_t total_ = 0;
    std::int64_t position_ = 0;
    std::size_t next_ = 0;             // the first start not yet sounding
    std::vector<std::size_t> active_;  // starts that may sound in the next block
    std::vector<float> mix_;
    std::int64_t longest_ = 0;
    // By sound: its decoded sound while held, the starts sounding it, the
    // index of its last start.
    std::vector<std::shared_ptr<const DecodedSound>> decoded_;
    std::vector<std::uint32_t> sounding_;
    std::vector<std::size_t> lastStart_;
    std::size_t held_ = 0;
    std::size_t mostHeld_ = 0;
    std::unique_ptr<Ahead> ahead_;
};

// How far ahead of the mix the renderers decode: a second.
inline constexpr std::int64_t DecodeAheadFrames = MixRate;

} // namespace tarnwell
