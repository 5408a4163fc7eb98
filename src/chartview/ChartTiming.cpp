#include "chartview/ChartTiming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace tarnwell {

namespace {

// A tempo that is not a positive number would stop time; such a start tempo
// counts as this one, such a change is left out.
constexpr double FallbackTempo = 120.0;

bool usable(double value) { return std::isfinite(value) && value > 0; }

struct LaneCell {
    double beat = 0;
    int sample = 0;
    OjnNoteType kind = OjnNoteType::Normal; // Normal, LongStart or LongEnd
};

struct TempoChange {
    double beat = 0;
    std::int32_t measure = 0;
    double bpm = 0;
};

// Beats to seconds through the tempo changes in force.
class TempoMap {
public:
    TempoMap(double startTempo, const std::vector<TempoChange>& changes) // by beat
    {
        segments_.push_back({0.0, 0.0, startTempo});
        for (const TempoChange& change : changes) {
            const Segment& last = segments_.back();
            segments_.push_back({change.beat, secondsIn(last, change.beat), change.bpm});
        }
    }

    double seconds(double beat) const
    {
        auto after = std::upper_bound(segments_.begin(), segments_.end(), beat,
                                      [](double b, const Segment& s) { return b < s.beat; });
        const Segment& in = after == segments_.begin() ? segments_.front() : *std::prev(after);
        return secondsIn(in, beat);
    }

private:
    struct Segment {
        double beat, seconds, bpm;
    };
    static double secondsIn(const Segment& s, double beat) { return s.seconds + (beat - s.beat) * 60.0 / s.bpm; }
    std::vector<Segment> segments_;
};

} // namespace

int NoteSampleNumber(std::uint16_t value, std::uint8_t noteType)
{
    const bool secondBank = (noteType & static_cast<std::uint8_t>(OjnNoteType::SecondBank)) != 0;
    return (secondBank ? 1000 : 0) + static_cast<int>(value) - 1;
}

ChartTiming TimeChart(std::span<const OjnPackage> packages, double startTempo, const SampleNumbers& samples)
{
    ChartTiming timing;
    timing.startTempo = usable(startTempo) ? startTempo : FallbackTempo;

    std::int32_t lastMeasure = 0;
    std::map<std::int32_t, double> lengths;
    for (const OjnPackage& p : packages) {
        if (p.measure < 0 || p.measure >= ChartMeasureLimit)
            continue;
        lastMeasure = std::max(lastMeasure, p.measure);
        if (p.channel != ojn_channel::MeasureLength)
            continue;
        for (std::size_t c = 0; c < p.cells.size(); ++c)
            if (const double length = p.tempoAt(c); usable(length))
                lengths[p.measure] = length;
    }
    const auto lengthOf = [&](std::int32_t measure) {
        const auto found = lengths.find(measure);
        return found == lengths.end() ? 1.0 : found->second;
    };
    // Where each measure starts, in beats, up to where the last one ends.
    std::vector<double> measureBeat(static_cast<std::size_t>(lastMeasure) + 2, 0.0);
    for (std::size_t m = 1; m < measureBeat.size(); ++m)
        measureBeat[m] = measureBeat[m - 1] + 4.0 * lengthOf(static_cast<std::int32_t>(m - 1));
    const auto beatOf = [&](const OjnPackage& p, std::size_t cell) {
        return measureBeat[static_cast<std::size_t>(p.measure)]
            + 4.0 * lengthOf(p.measure) * static_cast<double>(cell) / static_cast<double>(p.cells.size());
    };

    std::vector<TempoChange> tempoChanges;
    std::array<std::vector<LaneCell>, ChartLaneCount> lanes;
    for (const OjnPackage& p : packages) {
        if (p.measure < 0 || p.measure >= ChartMeasureLimit)
            continue;
        for (std::size_t c = 0; c < p.cells.size(); ++c) {
            if (p.channel == ojn_channel::Tempo) {
                if (const double bpm = p.tempoAt(c); usable(bpm))
                    tempoChanges.push_back({beatOf(p, c), p.measure, bpm});
            } else if (ojn_channel::IsLane(p.channel)) {
                if (p.sampleAt(c) == 0)
                    continue;
                const std::uint8_t type = p.noteTypeAt(c);
                const auto kind = static_cast<OjnNoteType>(type % 4);
                lanes[p.channel - ojn_channel::FirstLane].push_back(
                    {beatOf(p, c), NoteSampleNumber(p.sampleAt(c), type),
                     kind == OjnNoteType::LongStart || kind == OjnNoteType::LongEnd ? kind : OjnNoteType::Normal});
            }
        }
    }

    // Changes at one place take effect in file order: the last one stays.
    std::stable_sort(tempoChanges.begin(), tempoChanges.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.beat < b.beat; });
    const TempoMap tempo(timing.startTempo, tempoChanges);
    for (const TempoChange& change : tempoChanges)
        timing.tempoChanges.push_back({change.measure, tempo.seconds(change.beat), change.bpm});

    for (std::size_t m = 0; m < measureBeat.size(); ++m)
        timing.measures.push_back({static_cast<std::int32_t>(m), tempo.seconds(measureBeat[m])});
    timing.endSeconds = timing.measures.back().seconds;
    for (const auto& [measure, length] : lengths)
        if (length != 1.0)
            timing.measureLengths.push_back({measure, tempo.seconds(measureBeat[static_cast<std::size_t>(measure)]),
                                             length});

    const auto missing = [&](int sample) { return samples.has_value() && !samples->contains(sample); };
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        std::vector<LaneCell>& cells = lanes[lane];
        std::stable_sort(cells.begin(), cells.end(), [](const LaneCell& a, const LaneCell& b) { return a.beat < b.beat; });
        const LaneCell* open = nullptr;
        for (const LaneCell& cell : cells) {
            TimedNote note;
            note.lane = static_cast<int>(lane);
            note.start = note.end = tempo.seconds(cell.beat);
            note.sample = cell.sample;
            note.sampleMissing = missing(cell.sample);
            if (cell.kind == OjnNoteType::LongStart) {
                // A start that follows an unfinished one leaves that one alone.
                timing.loneLongNoteCells += open ? 1 : 0;
                open = &cell;
                continue;
            }
            if (cell.kind == OjnNoteType::LongEnd) {
                if (!open) {
                    ++timing.loneLongNoteCells;
                    continue;
                }
                note.start = tempo.seconds(open->beat);
                note.longNote = true;
                note.sample = open->sample;
                note.sampleMissing = missing(open->sample) || missing(cell.sample);
                open = nullptr;
            }
            timing.notes.push_back(note);
        }
        timing.loneLongNoteCells += open ? 1 : 0;
    }
    std::stable_sort(timing.notes.begin(), timing.notes.end(), [](const TimedNote& a, const TimedNote& b) {
        return a.start != b.start ? a.start < b.start : a.lane < b.lane;
    });
    for (const TimedNote& note : timing.notes)
        timing.missingSampleNotes += note.sampleMissing ? 1 : 0;
    return timing;
}

} // namespace tarnwell
