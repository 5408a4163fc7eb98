#pragma once
// One chart laid out as an OJN note section: where every object of the chart
// model lands. Lanes go through the key map, and a key that it sends to no
// lane plays its notes' sounds in the background; every line (or package) of
// the source chart becomes its own packages on the 192-cell grid, a background
// line its own background channel; of two notes at one time on one lane the
// first stays; stops become tempo slices; the sample bank bit is OR-ed into
// the note type when the section is written. A measure whose objects the
// 192-cell grid cannot place within 1 ms of their time is split into equal
// OJN measures, each with its own length, and the measures after it shift.
#include "chart/Chart.h"
#include "chart/ChartTempoMap.h"
#include "core/LogSink.h"
#include "formats/KeyMap.h"
#include "formats/OjnNotes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwell {

// The sample value (1 to 1000) and bank that a chart's sample code plays in
// the song's container; value 0: the code has no sample.
struct OjnSampleRef {
    std::uint16_t value = 0;
    bool secondBank = false;
    bool operator==(const OjnSampleRef&) const = default;
};

inline constexpr std::size_t ChartSampleCodeCount = 1296; // "00" to "ZZ"

// Where a chart's sample codes go: per code its sample, and the value that a
// code without a sample gets, so that its note stays in place, silent.
struct OjnSampleBankPlan {
    std::array<OjnSampleRef, ChartSampleCodeCount> codes{};
    std::uint16_t silentValue = 0;
};

// A sample that a laid-out chart plays, and whether a lane plays it (else the
// background alone).
struct OjnSampleUse {
    int code = 0;
    bool playable = false;
};

struct OjnNoteLayout {
    struct Package {
        std::int32_t measure = 0;
        std::uint16_t channel = 0;
        // Sample cells hold the chart's own codes until the section is written.
        std::vector<std::uint32_t> cells;
    };
    std::vector<Package> packages; // in the section's order

    std::int32_t eventCount = 0;
    std::int32_t noteCount = 0;
    // Objects moved to the nearest 1/192 of their measure (a line or stop
    // that needs more than 192 cells).
    std::int64_t movedObjects = 0;
    // Notes dropped for lying at the time of an earlier note on their lane,
    // and long notes written as normal notes because their other end was
    // dropped: each a warning at its line (one per line for the clashes,
    // with their count).
    std::vector<LogLine> clashLines;
    std::vector<LogLine> unendedLines;
    // Stops written as tempo slices.
    std::int64_t stops = 0;
    // Notes of keys that the key map sends to no lane, played as background
    // sounds.
    std::int64_t unlanedNotes = 0;
    // Measures of the chart split into several OJN measures (`splitParts`
    // in all) so that their objects land within 1 ms of their time.
    std::int32_t splitMeasures = 0;
    std::int32_t splitParts = 0;
    // Objects that still land more than 1 ms off their time, and whether
    // it is because splitting would pass OjnMeasureLimit.
    std::int64_t offObjects = 0;
    bool measureLimitReached = false;
    // The OJN measure that the chart's highest measure ends in.
    std::int32_t lastMeasure = 0;

    // The samples the section plays, in order of time (first use first).
    std::vector<OjnSampleUse> sampleUses() const;
    // Appends the note section; without a plan the cells play the chart's
    // own codes.
    void write(NotePackageStream& stream, const OjnSampleBankPlan* plan = nullptr) const;
};

// An object is placed within this many seconds of its time in the chart.
inline constexpr double OjnTimingTolerance = 0.001;

// Lays out `chart`: its keys through `keyMap`, its background, tempo map and
// measure lengths. A note of a key that the map sends to no lane plays its
// sample in the background at its start (a long note's end adds nothing).
// Every object lands within OjnTimingTolerance of its time (ChartTempoMap),
// unless that needs more than OjnMeasureLimit measures.
OjnNoteLayout LayOutOjnNotes(const Chart& chart, const KeyMap& keyMap);

} // namespace tarnwell
