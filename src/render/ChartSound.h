#pragma once
// A chart and its samples as a song's sound: every note and background sound
// starts its sample at its time (seconds from the tempo map, stops
// included); a lane's sample started again on that lane cuts its previous
// start off, as BMS players do, while background sounds layer; a long note
// plays its start's sample once.
#include "chart/Chart.h"
#include "render/SongMix.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwell {

// The sounds of a chart's samples by the sample number its notes carry
// (ChartNote::sample); nullptr or no entry: the sample is absent. Each is
// decoded when the mix first plays it.
struct ChartSoundBank {
    std::map<int, std::shared_ptr<const SoundSource>> sounds;
    // How messages name a sample: its file ("kick.wav") or its number.
    std::map<int, std::string> names;
    std::string nameOf(int sample) const;
};

// A sample that notes play and that has no sound.
struct AbsentSample {
    int sample = 0;
    std::string name;
    int notes = 0;
    double firstSeconds = 0.0;
};

struct ChartSoundPlan {
    std::shared_ptr<SongSoundPlan> plan;
    // The seconds of every start that sounds, in order.
    std::vector<double> onsets;
    std::vector<AbsentSample> absent; // by sample number
    int notes = 0;                    // notes and background sounds in time
};

// Notes that fall past this many seconds (a damaged tempo) are left out.
inline constexpr double LongestSongSeconds = 3 * 3600.0;

ChartSoundPlan PlanChartSound(const Chart& chart, const ChartSoundBank& bank);

} // namespace tarnwell
