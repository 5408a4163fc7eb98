#pragma once
// One chart of a song as every reader fills it and every writer reads it:
// the tempo map (start tempo, tempo changes and stops at exact places), the
// measure lengths, the notes with their lanes and samples, the sample
// definitions and the header values with their own bytes. Places are exact:
// a measure and a reduced fraction of it. Times in seconds come from
// ChartTempoMap alone.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

// A place in a chart: `num`/`den` of measure `measure`, reduced (0/1 at the
// measure's start), so that equal places have equal parts.
struct ChartPosition {
    std::int32_t measure = 0;
    std::uint32_t num = 0;
    std::uint32_t den = 1;

    // The place `num`/`den` of `measure`, reduced; `den` is above 0 and
    // `num` below it.
    static ChartPosition Reduced(std::int32_t measure, std::uint64_t num, std::uint64_t den);

    bool operator==(const ChartPosition&) const = default;
    // Spelt out rather than with <=>: the window's headers include this one,
    // and Qt 6.4's moc cannot read <compare>.
    int compare(const ChartPosition& other) const
    {
        if (measure != other.measure)
            return measure < other.measure ? -1 : 1;
        const std::uint64_t left = std::uint64_t{num} * other.den, right = std::uint64_t{other.num} * den;
        return left < right ? -1 : left > right ? 1 : 0;
    }
    bool operator<(const ChartPosition& other) const { return compare(other) < 0; }
    bool operator>(const ChartPosition& other) const { return compare(other) > 0; }
    bool operator<=(const ChartPosition& other) const { return compare(other) <= 0; }
    bool operator>=(const ChartPosition& other) const { return compare(other) >= 0; }
};

// A key of the source chart: player 1 or 2 and key 0 to 8 (left to right).
struct ChartLane {
    int player = 1;
    int key = 0;
    // Its place in a table of ChartKeyLaneCount lanes: player 1's keys first.
    std::size_t index() const { return static_cast<std::size_t>((player - 1) * 9 + key); }
    static ChartLane OfIndex(std::size_t index)
    {
        return {static_cast<int>(index / 9) + 1, static_cast<int>(index % 9)};
    }
    bool operator==(const ChartLane&) const = default;
};
inline constexpr std::size_t ChartKeyLaneCount = 18;

// A note: a key of the source chart, or the background (no lane), playing
// the chart's sample `sample` (a BMS chart's code, 1 to 1295; an OJN
// file's sample number plus 1). A long note has an end.
struct ChartNote {
    ChartPosition position;
    std::optional<ChartLane> lane;
    std::int32_t sample = 0;
    std::optional<ChartPosition> end;
    // The sample of the end when it names one of its own (an OJN file's end
    // cell); 0 when the long note sounds from its start alone.
    std::int32_t endSample = 0;
    // The end is a mark that plays nothing of its own (#LNOBJ), not a note
    // of its own that the long note's sound was moved to.
    bool endIsMark = false;
    // The lines (or packages) of the source chart that hold its start and its
    // end: a writer that keeps the source's grouping groups by them.
    std::int64_t line = 0;
    std::int64_t endLine = 0;

    bool isLong() const { return end.has_value(); }
};

// A tempo change: beats per minute from its place on.
struct ChartTempoChange {
    ChartPosition position;
    double bpm = 0.0;
    std::int64_t line = 0;
};

// A stop: time stands still for `units` 1/192 of a 4/4 measure (48 to the
// beat) at the tempo in force at its place.
struct ChartStop {
    ChartPosition position;
    double units = 0.0;
    std::int64_t line = 0;
};

// A value as the source chart's bytes and as text (UTF-8; empty until it is
// decoded).
struct ChartText {
    std::string bytes;
    std::string text;
};

// A sample the chart defines: its code and the file it names.
struct ChartSample {
    std::uint16_t code = 0;
    ChartText file;
    std::int64_t line = 0;
};

struct ChartHeaderValue {
    std::string name; // upper-case, without "#": "TITLE", "ARTIST"
    ChartText value;
};

struct Chart {
    double startTempo = 0.0;
    std::vector<ChartTempoChange> tempoChanges; // in the source's order
    std::vector<ChartStop> stops;               // in the source's order
    // Measures whose length is not the default 4/4: the fraction of 4/4.
    std::map<std::int32_t, double> measureLengths;
    // The highest measure that the source names.
    std::int32_t lastMeasure = 0;
    // A BMS chart's by source line, then place.
    std::vector<ChartNote> notes;
    std::vector<ChartSample> samples;
    std::vector<ChartHeaderValue> header;

    double measureLength(std::int32_t measure) const
    {
        const auto found = measureLengths.find(measure);
        return found == measureLengths.end() ? 1.0 : found->second;
    }
    // The last header value named `name` (upper-case), or nullptr.
    const ChartHeaderValue* headerValue(const std::string& name) const;
};

// Fills the text of every header value and sample file from its bytes in
// `encoding` (a name for DecodeText).
void DecodeChartText(Chart& chart, const std::string& encoding);

} // namespace tarnwell
