#include "render/ChartSound.h"

#include "chart/ChartTempoMap.h"

#include <algorithm>
#include <cmath>

namespace tarnwell {

std::string ChartSoundBank::nameOf(int sample) const
{
    const auto found = names.find(sample);
    return found != names.end() ? found->second : "sample " + std::to_string(sample);
}

ChartSoundPlan PlanChartSound(const Chart& chart, const ChartSoundBank& bank)
{
    ChartSoundPlan result;
    result.plan = std::make_shared<SongSoundPlan>();
    SongSoundPlan& plan = *result.plan;
    const ChartTempoMap tempo(chart);

    struct Timed {
        std::int64_t frame;
        double seconds;
        const ChartNote* note;
    };
    std::vector<Timed> timed;
    timed.reserve(chart.notes.size());
    for (const ChartNote& note : chart.notes) {
        const double seconds = tempo.secondsAt(note.position);
        if (!std::isfinite(seconds) || seconds < 0 || seconds > LongestSongSeconds)
            continue;
        timed.push_back({std::llround(seconds * MixRate), seconds, &note});
    }
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    result.notes = static_cast<int>(timed.size());

    std::map<int, AbsentSample> absent;
    std::map<const SoundSource*, std::uint32_t> kept; // its index among the plan's sounds
    // (lane, sample) -> its last start: the next start of it cuts that one off.
    std::map<std::pair<std::size_t, int>, std::size_t> sounding;
    for (const Timed& t : timed) {
        const auto found = bank.sounds.find(t.note->sample);
        const SoundSource* sound = found != bank.sounds.end() ? found->second.get() : nullptr;
        if (!sound) {
            AbsentSample& a = absent[t.note->sample];
            if (a.notes++ == 0) {
                a.sample = t.note->sample;
                a.name = bank.nameOf(t.note->sample);
                a.firstSeconds = t.seconds;
            }
            continue;
        }
        const auto [entry, added] = kept.try_emplace(sound, static_cast<std::uint32_t>(plan.sounds.size()));
        if (added)
            plan.sounds.push_back(found->second);
        if (t.note->lane) {
            const auto key = std::make_pair(t.note->lane->index(), t.note->sample);
            if (const auto previous = sounding.find(key); previous != sounding.end()) {
                SoundStart& cut = plan.starts[previous->second];
                cut.length = std::min(cut.length, t.frame - cut.start);
            }
            sounding[key] = plan.starts.size();
        }
        plan.starts.push_back({t.frame, sound->frames(), entry->second});
        result.onsets.push_back(t.seconds);
    }
    for (auto& [sample, a] : absent)
        result.absent.push_back(std::move(a));
    return result;
}

} // namespace tarnwell
