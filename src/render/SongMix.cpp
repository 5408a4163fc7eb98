#include "render/SongMix.h"

#include "core/SampleRounding.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <thread>

namespace tarnwell {

namespace {

const float Gain = static_cast<float>(std::pow(10.0, MixGainDecibels / 20.0) / 32768.0);
const float Knee = static_cast<float>(std::pow(10.0, MixKneeDecibels / 20.0));

std::int16_t limited(float x)
{
    const float magnitude = std::fabs(x);
    if (magnitude > Knee) {
        // Above the knee the curve bends smoothly (its slope 1 at the knee)
        // towards full scale without reaching it: t / (1 + t).
        const float t = (magnitude - Knee) / (1.0f - Knee);
        x = std::copysign(Knee + (1.0f - Knee) * t / (1.0f + t), x);
    }
    // |x| < 1 here.
    return static_cast<std::int16_t>(RoundedToNearest(x * 32767.0f));
}

} // namespace

std::string MixGainLine()
{
    return "Mixed at a fixed gain of -6 dB, softly limited above -1 dBFS.";
}

std::int64_t SongSoundPlan::endFrame() const
{
    std::int64_t end = 0;
    for (const SoundStart& s : starts)
        end = std::max(end, s.start + s.length);
    return end;
}

void SongSoundPlan::sortStarts()
{
    std::stable_sort(starts.begin(), starts.end(),
                     [](const SoundStart& a, const SoundStart& b) { return a.start < b.start; });
}

namespace {

class DecodedSource final : public SoundSource {
public:
    explicit DecodedSource(std::shared_ptr<const DecodedSound> sound)
        : SoundSource(sound->frames()), sound_(std::move(sound))
    {
    }

protected:
    std::shared_ptr<const DecodedSound> decodeSound() const override { return sound_; }

private:
    std::shared_ptr<const DecodedSound> sound_;
};

} // namespace

std::shared_ptr<const DecodedSound> SoundSource::decode() const
{
    const std::lock_guard lock(mutex_);
    if (auto sound = held_.lock())
        return sound;
    ++decodes_;
    std::shared_ptr<const DecodedSound> sound = decodeSound();
    const int channels = sound && sound->channels > 0 ? sound->channels : 1;
    const auto samples = static_cast<std::size_t>(frames_ * channels);
    if (!sound || sound->pcm.size() != samples) {
        // A stream that decodes to another length than its headers said
        // plays for the length the plan was made with.
        auto fitted = std::make_shared<DecodedSound>();
        fitted->channels = channels;
        if (sound)
            fitted->pcm.assign(sound->pcm.begin(),
                               sound->pcm.begin() + std::ptrdiff_t(std::min(samples, sound->pcm.size())));
        fitted->pcm.resize(samples, 0);
        sound = std::move(fitted);
    }
    held_ = sound;
    return sound;
}

int SoundSource::decodes() const
{
    const std::lock_guard lock(mutex_);
    return decodes_;
}

std::shared_ptr<const SoundSource> SoundSource::Decoded(std::shared_ptr<const DecodedSound> sound)
{
    if (!sound)
        return nullptr;
    return std::make_shared<DecodedSource>(std::move(sound));
}

// The worker that decodes ahead, and what it shares with the mixer.
struct SongMixer::Ahead {
    std::shared_ptr<const SongSoundPlan> plan;
    std::int64_t frames = 0;
    std::mutex mutex;
    std::condition_variable wake;    // to the worker: more to decode, or stop
    std::condition_variable decoded; // to the mixer: a sound is decoded
    std::size_t cursor = 0;          // the next start the worker looks at
    std::int64_t horizon = 0;        // it decodes the sounds of starts before this frame
    std::vector<std::shared_ptr<const DecodedSound>> ready; // by sound: decoded, not yet taken
    std::vector<char> claimed;       // by sound: decoded (or being decoded) by either side
    std::optional<std::uint32_t> busy; // the sound the worker decodes now
    bool stop = false;
    std::thread thread;

    void run()
    {
        const auto& starts = plan->starts;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || (cursor < starts.size() && starts[cursor].start < horizon); });
            if (stop)
                return;
            const SoundStart& s = starts[cursor++];
            if (s.length <= 0 || claimed[s.sound])
                continue;
            claimed[s.sound] = 1;
            busy = s.sound;
            lock.unlock();
            std::shared_ptr<const DecodedSound> sound;
            try {
                sound = plan->sounds[s.sound]->decode();
            } catch (const std::exception&) {
                // Left to the mixer, which meets the same failure on its own thread.
            }
            lock.lock();
            busy.reset();
            if (sound)
                ready[s.sound] = std::move(sound);
            else
                claimed[s.sound] = 0;
            decoded.notify_all();
        }
    }
};

SongMixer::SongMixer(std::shared_ptr<const SongSoundPlan> plan) : plan_(std::move(plan))
{
    total_ = plan_->endFrame();
    const auto& starts = plan_->starts;
    const std::size_t sounds = plan_->sounds.size();
    decoded_.resize(sounds);
    sounding_.assign(sounds, 0);
    lastStart_.assign(sounds, 0);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        longest_ = std::max(longest_, starts[i].length);
        if (starts[i].length > 0)
            lastStart_[starts[i].sound] = i;
    }
}

SongMixer::SongMixer(SongMixer&&) noexcept = default;

SongMixer::~SongMixer()
{
    if (!ahead_)
        return;
    {
        const std::lock_guard lock(ahead_->mutex);
        ahead_->stop = true;
    }
    ahead_->wake.notify_all();
    ahead_->thread.join();
}

void SongMixer::decodeAhead(std::int64_t frames)
{
    if (ahead_ || frames <= 0)
        return;
    ahead_ = std::make_unique<Ahead>();
    ahead_->plan = plan_;
    ahead_->frames = frames;
    ahead_->cursor = next_;
    ahead_->horizon = position_ + frames;
    ahead_->ready.resize(decoded_.size());
    ahead_->claimed.resize(decoded_.size());
    for (std::size_t sound = 0; sound < decoded_.size(); ++sound)
        ahead_->claimed[sound] = decoded_[sound] ? 1 : 0;
    ahead_->thread = std::thread([ahead = ahead_.get()] { ahead->run(); });
}

std::shared_ptr<const DecodedSound> SongMixer::acquire(std::uint32_t sound)
{
    if (ahead_) {
        std::unique_lock lock(ahead_->mutex);
        ahead_->decoded.wait(lock, [&] { return ahead_->busy != sound; });
        if (ahead_->ready[sound])
            return std::move(ahead_->ready[sound]);
        ahead_->claimed[sound] = 1;
    }
    return plan_->sounds[sound]->decode();
}

void SongMixer::startSounding(std::size_t index)
{
    const SoundStart& s = plan_->starts[index];
    if (s.length <= 0)
        return;
    if (!decoded_[s.sound]) {
        decoded_[s.sound] = acquire(s.sound);
        mostHeld_ = std::max(mostHeld_, ++held_);
    }
    ++sounding_[s.sound];
    active_.push_back(index);
}

void SongMixer::stopSounding(std::size_t index)
{
    const std::uint32_t sound = plan_->starts[index].sound;
    --sounding_[sound];
    letGoIfDone(sound);
}

void SongMixer::letGoIfDone(std::size_t sound)
{
    // Let go once no start sounds it and none is still to come.
    if (decoded_[sound] && sounding_[sound] == 0 && lastStart_[sound] < next_) {
        decoded_[sound].reset();
        --held_;
    }
}

void SongMixer::seek(std::int64_t frame)
{
    if (ahead_) {
        // The worker waits while the jump is made; what it decoded for the
        // part left behind goes.
        const std::lock_guard lock(ahead_->mutex);
        ahead_->horizon = 0;
        for (std::size_t sound = 0; sound < decoded_.size(); ++sound) {
            ahead_->ready[sound].reset();
            ahead_->claimed[sound] = decoded_[sound] || ahead_->busy == sound ? 1 : 0;
        }
    }
    position_ = std::max<std::int64_t>(frame, 0);
    active_.clear();
    std::fill(sounding_.begin(), sounding_.end(), 0);
    const auto& starts = plan_->starts;
    // Only a start less than the longest sound before the frame can still sound.
    const auto first = std::lower_bound(starts.begin(), starts.end(), position_ - longest_,
                                        [](const SoundStart& s, std::int64_t f) { return s.start < f; });
    next_ = static_cast<std::size_t>(first - starts.begin());
    while (next_ < starts.size() && starts[next_].start < position_) {
        if (starts[next_].start + starts[next_].length > position_)
            startSounding(next_);
        ++next_;
    }
    for (std::size_t sound = 0; sound < decoded_.size(); ++sound)
        letGoIfDone(sound);
    if (ahead_) {
        {
            const std::lock_guard lock(ahead_->mutex);
            ahead_->cursor = next_;
            ahead_->horizon = position_ + ahead_->frames;
        }
        ahead_->wake.notify_one();
    }
}

long SongMixer::render(std::int16_t* out, long frames)
{
    const auto& starts = plan_->starts;
    const std::int64_t from = position_, to = position_ + frames;
    if (ahead_) {
        {
            const std::lock_guard lock(ahead_->mutex);
            ahead_->horizon = to + ahead_->frames;
        }
        ahead_->wake.notify_one();
    }
    while (next_ < starts.size() && starts[next_].start < to)
        startSounding(next_++);
    mix_.assign(static_cast<std::size_t>(frames) * MixChannels, 0.0f);
    float* const mix = mix_.data();
    std::size_t kept = 0;
    for (const std::size_t index : active_) {
        const SoundStart& s = starts[index];
        const DecodedSound* sound = decoded_[s.sound].get();
        const std::int64_t end = s.start + s.length;
        const std::int64_t a = std::max(from, s.start), b = std::min(to, end);
        if (a < b) {
            const std::int16_t* in = sound->pcm.data();
            float* o = mix + (a - from) * MixChannels;
            const std::int64_t offset = a - s.start, count = b - a;
            if (sound->channels == 1) {
                in += offset;
                for (std::int64_t i = 0; i < count; ++i) {
                    const float v = static_cast<float>(in[i]) * Gain;
                    o[2 * i] += v;
                    o[2 * i + 1] += v;
                }
            } else {
                in += offset * 2;
                for (std::int64_t i = 0; i < count * 2; ++i)
                    o[i] += static_cast<float>(in[i]) * Gain;
            }
        }
        if (end > to)
            active_[kept++] = index;
        else
            stopSounding(index);
    }
    active_.resize(kept);
    for (std::size_t i = 0; i < mix_.size(); ++i)
        out[i] = limited(mix[i]);
    position_ = to;
    return static_cast<long>(std::clamp<std::int64_t>(total_ - from, 0, frames));
}

} // namespace tarnwell
