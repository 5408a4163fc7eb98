/*
 * Turns chart places into beats, tempos and seconds through three tables built once in the
 * constructor: the measure starts in beats, the tempo map with its time segments, and the summed
 * stops by beat. The measure starts are filled first because beatOf needs them while the segments
 * and stops are built, and the tempo map must exist before stops are timed. The object keeps a
 * reference to the chart, so the chart must outlive it.
 */
#include "chart/ChartTempoMap.h"

#include <algorithm>

namespace tarnwell {

namespace {

constexpr double BeatsPerWholeMeasure = 4.0;
// A stop's length counts in 1/192 of a 4/4 measure: 48 to the beat.
constexpr double StopUnitsPerBeat = 48.0;

} // namespace

ChartTempoMap::ChartTempoMap(const Chart& chart) : chart_(chart)
{
    std::int32_t highest = std::max<std::int32_t>(chart.lastMeasure, 0);
    for (const ChartNote& note : chart.notes)
        highest = std::max(highest, note.end ? note.end->measure : note.position.measure);
    for (const auto& [measure, length] : chart.measureLengths)
        highest = std::max(highest, measure);
    // Two slots go past the highest measure, so that its end and one more 4/4 measure are held;
    // with highest 2 and all 4/4, the five entries are 0, 4, 8, 12 and 16.
    measureBeats_.assign(static_cast<std::size_t>(highest) + 3, 0.0);
    for (std::size_t m = 0; m + 1 < measureBeats_.size(); ++m)
        measureBeats_[m + 1] = measureBeats_[m] + BeatsPerWholeMeasure * chart.measureLength(static_cast<std::int32_t>(m));

    // The start tempo goes in first, so a change at 0/1 of measure 0 replaces it; a later change
    // at the same place also overwrites an earlier one.
    tempo_[ChartPosition{}] = chart.startTempo;
    for (const ChartTempoChange& change : chart.tempoChanges)
        tempo_[change.position] = change.bpm;
    double seconds = 0.0;
    for (auto change = tempo_.begin(); change != tempo_.end(); ++change) {
        const double beat = beatOf(change->first);
        // Each segment's seconds add the previous segment's beats at that segment's tempo: at 120
        // BPM from beat 0, a change at beat 8 starts at 4 s.
        if (!segments_.empty())
            seconds += (beat - segments_.back().beat) * 60.0 / segments_.back().bpm;
        segments_.push_back({beat, seconds, change->second});
    }

    // Stops of one place add up, each timed at the tempo in force there.
    std::map<ChartPosition, double> stops;
    for (const ChartStop& stop : chart.stops)
        stops[stop.position] += stopSeconds(stop);
    for (const auto& [at, stopSeconds] : stops)
        stops_.emplace_back(beatOf(at), stopSeconds);
}

double ChartTempoMap::measureBeat(std::int32_t measure) const
{
    if (measure < 0)
        return 0.0;
    const auto m = static_cast<std::size_t>(measure);
    if (m < measureBeats_.size())
        return measureBeats_[m];
    // Past every measure the chart names: 4/4 measures.
    return measureBeats_.back() + BeatsPerWholeMeasure * static_cast<double>(m - (measureBeats_.size() - 1));
}

double ChartTempoMap::beatOf(const ChartPosition& p) const
{
    return measureBeat(p.measure) + BeatsPerWholeMeasure * chart_.measureLength(p.measure) * p.num / p.den;
}

double ChartTempoMap::tempoAt(const ChartPosition& p) const
{
    const auto after = tempo_.upper_bound(p);
    return after == tempo_.begin() ? chart_.startTempo : std::prev(after)->second;
}

double ChartTempoMap::stopSeconds(const ChartStop& stop) const
{
    return stop.units / StopUnitsPerBeat * 60.0 / tempoAt(stop.position);
}

double ChartTempoMap::secondsAt(const ChartPosition& p) const
{
    const double beat = beatOf(p);
    // The segment that `beat` lies in: the last one starting before it.
    auto after = std::lower_bound(segments_.begin(), segments_.end(), beat,
                                  [](const Segment& s, double b) { return s.beat < b; });
    double seconds = 0.0;
    // At beat 0, lower_bound stops at the first segment, so no segment lies before it and the
    // seconds stay 0.
    if (after != segments_.begin()) {
        const Segment& in = *std::prev(after);
        seconds = in.seconds + (beat - in.beat) * 60.0 / in.bpm;
    }
    for (const auto& [stopBeat, stopSeconds] : stops_) {
        // The stops are sorted by place, so the scan ends at the first stop at or after `beat`.
        if (!(stopBeat < beat))
            break;
        seconds += stopSeconds;
    }
    return seconds;
}

} // namespace tarnwell
