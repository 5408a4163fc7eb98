#include "render/SongMix.h"

#include <algorithm>
#include <cmath>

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
    return static_cast<std::int16_t>(std::lrint(x * 32767.0f));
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

SongMixer::SongMixer(std::shared_ptr<const SongSoundPlan> plan) : plan_(std::move(plan))
{
    total_ = plan_->endFrame();
    for (const SoundStart& s : plan_->starts)
        longest_ = std::max(longest_, s.length);
}

void SongMixer::seek(std::int64_t frame)
{
    position_ = std::max<std::int64_t>(frame, 0);
    active_.clear();
    const auto& starts = plan_->starts;
    // Only a start less than the longest sound before the frame can still sound.
    const auto first = std::lower_bound(starts.begin(), starts.end(), position_ - longest_,
                                        [](const SoundStart& s, std::int64_t f) { return s.start < f; });
    next_ = static_cast<std::size_t>(first - starts.begin());
    while (next_ < starts.size() && starts[next_].start < position_) {
        if (starts[next_].start + starts[next_].length > position_)
            active_.push_back(next_);
        ++next_;
    }
}

long SongMixer::render(std::int16_t* out, long frames)
{
    const auto& starts = plan_->starts;
    const std::int64_t from = position_, to = position_ + frames;
    while (next_ < starts.size() && starts[next_].start < to)
        active_.push_back(next_++);
    mix_.assign(static_cast<std::size_t>(frames) * MixChannels, 0.0f);
    float* const mix = mix_.data();
    std::size_t kept = 0;
    for (const std::size_t index : active_) {
        const SoundStart& s = starts[index];
        const std::int64_t end = s.start + s.length;
        const std::int64_t a = std::max(from, s.start), b = std::min(to, end);
        if (a < b && s.sound) {
            const std::int16_t* in = s.sound->pcm.data();
            float* o = mix + (a - from) * MixChannels;
            const std::int64_t offset = a - s.start, count = b - a;
            if (s.sound->channels == 1) {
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
    }
    active_.resize(kept);
    for (std::size_t i = 0; i < mix_.size(); ++i)
        out[i] = limited(mix[i]);
    position_ = to;
    return static_cast<long>(std::clamp<std::int64_t>(total_ - from, 0, frames));
}

} // namespace tarnwell
