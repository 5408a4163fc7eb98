#pragma once
// The one place where a chart's places become beats and seconds: a measure
// is 4 beats times its length, the start tempo holds until the first tempo
// change, a change takes effect at its place (of two at one place the later
// one in the source counts), and a stop holds time still after the notes of
// its place for its units (48 to the beat) at the tempo in force there.
#include "chart/Chart.h"

#include <map>
#include <vector>

namespace tarnwell {

class ChartTempoMap {
public:
    explicit ChartTempoMap(const Chart& chart);

    // Beats from the chart's start to `p`.
    double beatOf(const ChartPosition& p) const;
    // Beats from the chart's start to the start of `measure`.
    double measureBeat(std::int32_t measure) const;
    // The tempo in force at `p` (a change at `p` counts).
    double tempoAt(const ChartPosition& p) const;
    // How long `stop` holds time still.
    double stopSeconds(const ChartStop& stop) const;
    // Seconds from the chart's start to `p`: the tempo's time, then every
    // stop before `p` (a stop at `p` holds after it).
    double secondsAt(const ChartPosition& p) const;

    // The tempo changes in force, by place: the start tempo at 0/1 of
    // measure 0 unless a change stands there.
    const std::map<ChartPosition, double>& tempoChanges() const { return tempo_; }

private:
    const Chart& chart_;
    std::vector<double> measureBeats_; // where measures 0 to n start
    std::map<ChartPosition, double> tempo_;
    struct Segment {
        double beat;
        double seconds; // at `beat`
        double bpm;
    };
    std::vector<Segment> segments_;
    std::vector<std::pair<double, double>> stops_; // (beat, seconds) by place
};

} // namespace tarnwell
