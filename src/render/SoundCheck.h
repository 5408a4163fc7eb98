#pragma once
// How alike two renderings of one song are: the correlation of their
// short-time loudness (RMS in 10 ms frames, 0 to 1), the largest time offset
// between onsets that match (within 100 ms), and the notes whose sample is
// absent on either side.
#include "render/ChartSound.h"
#include "render/SongSound.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

// A song sounds like its source at this score and above.
inline constexpr double SoundCheckPass = 0.98;
inline constexpr int LoudnessFrameMs = 10;
inline constexpr double OnsetMatchSeconds = 0.1;

struct SoundCheck {
    double score = 0.0;
    double largestOffsetMs = 0.0;
    int matchedOnsets = 0;
    int onsets[2] = {0, 0};
    std::vector<AbsentSample> absent[2];
    bool passes() const { return score >= SoundCheckPass; }
};

// The loudness envelopes of several plans: RMS of each 10 ms frame, each over
// its `frames`, rendered side by side, 10 ms of each in turn, so that they
// share the sounds they play at once.
std::vector<std::vector<float>> LoudnessEnvelopes(const std::vector<std::shared_ptr<const SongSoundPlan>>& plans,
                                                  const std::vector<std::int64_t>& frames);
// Pearson's correlation of two envelopes (the shorter padded with silence),
// below 0 counted as 0; two silent envelopes are alike (1).
double EnvelopeCorrelation(const std::vector<float>& a, const std::vector<float>& b);
// The largest offset of onsets matched in order within OnsetMatchSeconds,
// and how many matched.
std::pair<double, int> MatchOnsets(const std::vector<double>& a, const std::vector<double>& b);

// Each wanted difficulty of an OJN file (with its OJM) against the same
// difficulty of `source`; a difficulty that neither side has notes for is
// left out (nullopt).
struct SongSoundCheck {
    std::array<std::optional<SoundCheck>, 3> difficulties;
    std::vector<LogLine> log;
    // The lowest score of the difficulties checked; nullopt when none was.
    std::optional<double> lowest() const;
};
SongSoundCheck CheckSongSound(const SongSound& ojn, const SongSound& source);

} // namespace tarnwell
