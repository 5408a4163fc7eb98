#pragma once
// One difficulty of an OJN file read into the chart model, as the game reads
// it: the header's tempo from the start, channel 0 the length of its measure,
// channel 1 tempo changes, channels 2 to 8 the seven lanes (player 1's keys 0
// to 6), every channel from 9 up the background; a long note is a long-start
// cell and the next long-end cell of its lane.
#include "chart/Chart.h"
#include "formats/OjnReader.h"

#include <cstdint>
#include <span>

namespace tarnwell {

struct OjnChartReading {
    Chart chart;
    // Long-note cells without their other end: a start followed by another
    // start, or an end with no start before it.
    int loneLongNoteCells = 0;
};

// The sample number of a note cell: value v plays sample v - 1, or 1000 + v - 1
// in the second bank (a note type with OjnNoteType::SecondBank's bit set).
int NoteSampleNumber(std::uint16_t value, std::uint8_t noteType);

// Reads `packages` (one difficulty) into the chart model with `startTempo`.
// Tempo changes and measure lengths that are not positive numbers are left
// out, and so are packages of a measure below 0 or from `measureLimit` on.
// A note's sample is its sample number plus 1; each package is a line of
// its own.
OjnChartReading ReadOjnChart(std::span<const OjnPackage> packages, double startTempo, std::int32_t measureLimit);
// The same over packages read in place.
OjnChartReading ReadOjnChart(std::span<const OjnPackageView> packages, double startTempo, std::int32_t measureLimit);

} // namespace tarnwell
