#pragma once
// The timing of one difficulty of an OJN file as the game plays it: every
// note, measure line, tempo change and measure length with its time in
// seconds from the start of the chart.
#include "formats/OjnChart.h"
#include "formats/OjnNotes.h"
#include "formats/OjnReader.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace tarnwell {

// The playable lanes, left to right.
inline constexpr int ChartLaneCount = ojn_channel::LastLane - ojn_channel::FirstLane + 1;
// Charts longer than this many measures are drawn up to it.
inline constexpr std::int32_t ChartMeasureLimit = OjnMeasureLimit;

// The most cells of one difficulty that a picture reads (tempo, measure
// length and lane cells that hold something): no chart a player plays comes
// near it, a damaged file can hold millions. A difficulty that holds more is
// drawn up to the measure where they pass it.
struct ChartPictureLimits {
    std::size_t cells = 100000;
};
// The limits every picture is timed with; tests lower them.
ChartPictureLimits& ChartPictureReadingLimits();

struct TimedNote {
    int lane = 0;            // 0 to 6, left to right
    double start = 0;        // seconds
    double end = 0;          // seconds; equal to start for a normal note
    bool longNote = false;
    int sample = 0;          // the sample number the note plays (second bank: 1000 and up)
    bool sampleMissing = false;
};

struct TimedMeasure {
    std::int32_t measure = 0;
    double seconds = 0;
};

// A tempo change or a measure length and where it takes effect.
struct TimedValue {
    std::int32_t measure = 0;
    double seconds = 0;
    double value = 0;
};

struct ChartTiming {
    std::vector<TimedNote> notes;          // by start time, then lane
    std::vector<TimedMeasure> measures;    // one line per measure, and one where the last ends
    std::vector<TimedValue> tempoChanges;  // ojn_channel::Tempo, in time order
    std::vector<TimedValue> measureLengths; // ojn_channel::MeasureLength, lengths other than 1
    double startTempo = 0;
    double endSeconds = 0;                 // where the last measure ends
    int missingSampleNotes = 0;
    int loneLongNoteCells = 0;             // a start without an end or an end without a start
    // The measure the picture stops before when the difficulty holds more
    // cells than ChartPictureLimits allow; nothing when it is drawn whole.
    std::optional<std::int32_t> cutBefore;
};

// The samples a container holds, by the number a note plays; nullopt when
// the container is unknown, and then no note counts as missing.
using SampleNumbers = std::optional<std::set<int>>;

// The timing of one difficulty's packages, read into the chart model
// (ReadOjnChart) and timed by its tempo map (ChartTempoMap). `startTempo` is
// the header's tempo. Packages of a measure below 0 or from
// ChartMeasureLimit on are left out, and so are those from the measure on
// where the cells the picture reads pass ChartPictureLimits (`cutBefore`).
// Background packages are not read: they count only for the last measure.
ChartTiming TimeChart(std::span<const OjnPackage> packages, double startTempo, const SampleNumbers& samples);
// The same over a note section read in place (a checked one: see ViewOjn),
// in time bounded by the section's size and memory bounded by what the
// picture reads.
ChartTiming TimeNoteSection(std::span<const std::uint8_t> section, double startTempo, const SampleNumbers& samples);

} // namespace tarnwell
