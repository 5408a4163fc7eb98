#include "chartview/ChartTiming.h"

#include "chart/ChartTempoMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tarnwell {

namespace {

// A tempo that is not a positive number would stop time; such a start tempo
// counts as this one.
constexpr double FallbackTempo = 120.0;

bool usable(double value) { return std::isfinite(value) && value > 0; }

bool drawn(const OjnPackageView& p)
{
    return ojn_channel::HoldsFloats(p.channel) || ojn_channel::IsLane(p.channel);
}

bool holdsAnything(const OjnPackageView& p)
{
    for (std::size_t c = 0; c < p.cellCount(); ++c)
        if (p.holdsSomething(c))
            return true;
    return false;
}

// The measure before which the packages the picture draws hold at most
// `limit` cells that hold something; ChartMeasureLimit when all of them do.
// `forEach` calls its argument with each package of the difficulty.
template <typename ForEach>
std::int32_t measureOfCellLimit(const ForEach& forEach, std::size_t limit)
{
    std::vector<std::size_t> cells(ChartMeasureLimit, 0);
    forEach([&](const OjnPackageView& p) {
        if (p.measure >= 0 && p.measure < ChartMeasureLimit && drawn(p))
            cells[static_cast<std::size_t>(p.measure)] += p.heldCells();
    });
    std::size_t total = 0;
    for (std::int32_t m = 0; m < ChartMeasureLimit; ++m) {
        total += cells[static_cast<std::size_t>(m)];
        if (total > limit)
            return m;
    }
    return ChartMeasureLimit;
}

// The packages the picture reads, in file order: those before
// `measureLimit` that draw a cell holding something. Every other package
// there places nothing (a background package places no note of a lane):
// one empty package at the highest measure of them stands for them all, for
// the last measure.
template <typename ForEach>
std::vector<OjnPackageView> pictureOf(const ForEach& forEach, std::int32_t measureLimit)
{
    std::vector<OjnPackageView> read;
    std::optional<std::int32_t> lastOfTheRest;
    forEach([&](const OjnPackageView& p) {
        if (p.measure < 0 || p.measure >= measureLimit)
            return;
        if (drawn(p) && holdsAnything(p))
            read.push_back(p);
        else
            lastOfTheRest = std::max(lastOfTheRest.value_or(p.measure), p.measure);
    });
    if (lastOfTheRest)
        read.push_back(OjnPackageView{*lastOfTheRest, ojn_channel::FirstBackground, {}});
    return read;
}

template <typename ForEach>
ChartTiming timeChart(const ForEach& forEach, double startTempo, const SampleNumbers& samples)
{
    ChartTiming timing;
    timing.startTempo = usable(startTempo) ? startTempo : FallbackTempo;
    const std::int32_t measureLimit = measureOfCellLimit(forEach, ChartPictureReadingLimits().cells);
    if (measureLimit < ChartMeasureLimit)
        timing.cutBefore = measureLimit;
    const OjnChartReading reading = ReadOjnChart(pictureOf(forEach, measureLimit), timing.startTempo, measureLimit);
    const Chart& chart = reading.chart;
    const ChartTempoMap tempo(chart);
    timing.loneLongNoteCells = reading.loneLongNoteCells;

    // Changes at one place take effect in file order: the last one stays.
    std::vector<ChartTempoChange> changes = chart.tempoChanges;
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ChartTempoChange& a, const ChartTempoChange& b) { return a.position < b.position; });
    for (const ChartTempoChange& change : changes)
        timing.tempoChanges.push_back({change.position.measure, tempo.secondsAt(change.position), change.bpm});

    // One line per measure, and one where the last ends. A damaged file's
    // tempo and lengths can put a measure past every number of seconds: the
    // chart ends with the last measure that starts at a time.
    for (std::int32_t m = 0; m <= chart.lastMeasure + 1; ++m) {
        const double seconds = tempo.secondsAt({m, 0, 1});
        if (!std::isfinite(seconds))
            break;
        timing.measures.push_back({m, seconds});
    }
    timing.endSeconds = timing.measures.back().seconds;
    const bool cut = timing.measures.size() < static_cast<std::size_t>(chart.lastMeasure) + 2;
    const auto inChart = [&](double seconds) { return std::isfinite(seconds) && (!cut || seconds <= timing.endSeconds); };
    timing.tempoChanges.erase(std::remove_if(timing.tempoChanges.begin(), timing.tempoChanges.end(),
                                             [&](const TimedValue& v) { return !inChart(v.seconds); }),
                              timing.tempoChanges.end());
    for (const auto& [measure, length] : chart.measureLengths)
        if (length != 1.0 && inChart(tempo.secondsAt({measure, 0, 1})))
            timing.measureLengths.push_back({measure, tempo.secondsAt({measure, 0, 1}), length});

    const auto missing = [&](int sample) { return samples.has_value() && !samples->contains(sample); };
    for (const ChartNote& chartNote : chart.notes) {
        if (!chartNote.lane)
            continue;
        TimedNote note;
        note.lane = chartNote.lane->key;
        note.start = note.end = tempo.secondsAt(chartNote.position);
        note.sample = chartNote.sample - 1;
        note.sampleMissing = missing(note.sample);
        if (chartNote.end) {
            note.end = tempo.secondsAt(*chartNote.end);
            note.longNote = true;
            note.sampleMissing = note.sampleMissing || missing(chartNote.endSample - 1);
        }
        if (!inChart(note.start))
            continue;
        if (!inChart(note.end))
            note.end = timing.endSeconds;
        timing.notes.push_back(note);
    }
    std::stable_sort(timing.notes.begin(), timing.notes.end(), [](const TimedNote& a, const TimedNote& b) {
        return a.start != b.start ? a.start < b.start : a.lane < b.lane;
    });
    for (const TimedNote& note : timing.notes)
        timing.missingSampleNotes += note.sampleMissing ? 1 : 0;
    return timing;
}

} // namespace

ChartPictureLimits& ChartPictureReadingLimits()
{
    static ChartPictureLimits limits;
    return limits;
}

ChartTiming TimeChart(std::span<const OjnPackage> packages, double startTempo, const SampleNumbers& samples)
{
    return timeChart(
        [&](const auto& visit) {
            for (const OjnPackage& package : packages)
                visit(ViewOf(package));
        },
        startTempo, samples);
}

ChartTiming TimeNoteSection(std::span<const std::uint8_t> section, double startTempo, const SampleNumbers& samples)
{
    return timeChart([&](const auto& visit) { ForEachNotePackage(section, visit); }, startTempo, samples);
}

} // namespace tarnwell
