// Any bytes as one difficulty's note section read into the chart model and
// timed: the packages either read or stop with their own error; the chart
// keeps within the measure limit and every note's time is a number.
#include "chart/ChartTempoMap.h"
#include "core/Error.h"
#include "formats/OjnChart.h"
#include "formats/OjnReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int32_t MeasureLimit = 10000;
    std::vector<tarnwell::OjnPackage> packages;
    try {
        packages = tarnwell::ReadNotePackages(std::span(data, size));
    } catch (const tarnwell::Error&) {
        return 0;
    }
    const tarnwell::OjnChartReading reading = tarnwell::ReadOjnChart(packages, 120.0, MeasureLimit);
    const tarnwell::Chart& chart = reading.chart;
    if (chart.lastMeasure < 0 || chart.lastMeasure >= MeasureLimit)
        std::abort();
    const tarnwell::ChartTempoMap tempo(chart);
    for (const tarnwell::ChartNote& note : chart.notes)
        if (std::isnan(tempo.secondsAt(note.position)) || (note.end && *note.end < note.position))
            std::abort();
    return 0;
}
