// The one timing of the chart model: beats from measure lengths, seconds from
// the start tempo, tempo changes and stops.
#include "chart/ChartTempoMap.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(ChartTempoMap, TimesPlacesThroughLengthsChangesAndStops)
{
    // 120 BPM: a 4/4 measure lasts 2 s. Measure 1 is 3/4 long (1.5 s); at its
    // half a change to 60 BPM and a stop of 96 units (2 beats: 2 s at 60);
    // two changes at the start of measure 2, the later one counting.
    Chart chart;
    chart.startTempo = 120.0;
    chart.lastMeasure = 3;
    chart.measureLengths[1] = 0.75;
    chart.tempoChanges = {{ChartPosition::Reduced(1, 1, 2), 60.0, 1},
                          {ChartPosition::Reduced(2, 0, 1), 90.0, 2},
                          {ChartPosition::Reduced(2, 0, 1), 240.0, 3}};
    chart.stops = {{ChartPosition::Reduced(1, 1, 2), 96.0, 4}};
    const ChartTempoMap tempo(chart);

    EXPECT_DOUBLE_EQ(tempo.beatOf(ChartPosition::Reduced(1, 1, 2)), 5.5);
    EXPECT_DOUBLE_EQ(tempo.measureBeat(2), 7.0);
    EXPECT_DOUBLE_EQ(tempo.tempoAt(ChartPosition::Reduced(1, 1, 2)), 60.0);
    EXPECT_DOUBLE_EQ(tempo.tempoAt(ChartPosition::Reduced(2, 0, 1)), 240.0);
    EXPECT_DOUBLE_EQ(tempo.stopSeconds(chart.stops[0]), 2.0);

    const struct {
        ChartPosition at;
        double seconds;
    } cases[] = {
        {ChartPosition::Reduced(0, 1, 2), 1.0},
        {ChartPosition::Reduced(1, 0, 1), 2.0},
        {ChartPosition::Reduced(1, 1, 2), 2.75},  // a note at the stop plays before it
        {ChartPosition::Reduced(1, 2, 3), 4.75 + 0.5}, // 0.5 beats at 60 after the stop
        {ChartPosition::Reduced(2, 0, 1), 4.75 + 1.5},
        {ChartPosition::Reduced(3, 0, 1), 6.25 + 1.0}, // 4 beats at 240
        {ChartPosition::Reduced(5, 0, 1), 7.25 + 2.0}, // past the chart: 4/4 measures
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(tempo.secondsAt(c.at), c.seconds) << c.at.measure << " " << c.at.num << "/" << c.at.den;
}

} // namespace
} // namespace tarnwell
