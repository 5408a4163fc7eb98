#pragma once
// A BMS chart read into the chart model as BMS players play it: the lines of
// the chosen #RANDOM and #SWITCH branches, measure lengths, tempo changes
// (channels 03 and 08), stops, long notes (channels 51-59 and 61-69, and
// #LNOBJ), every background line, exact places. It knows nothing of what
// the chart is written into.
#include "bms/BmsDocument.h"
#include "chart/Chart.h"
#include "core/LogSink.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell {

struct BmsChartReading {
    Chart chart;
    // The reading's log lines in the order they come: the #RANDOM choices
    // and the problems of lines as they are read.
    std::vector<LogLine> log;
    // Lines about one key's notes, found once all are read (long notes that
    // nothing ends, #LNOBJ ends with no note before them): they count only
    // where that key is played.
    struct KeyLine {
        ChartLane lane;
        LogLine line;
    };
    std::vector<KeyLine> keyLog;
    // Channel lines of each key (ChartLane::index), with or without objects.
    std::array<std::int64_t, ChartKeyLaneCount> keyLines{};
    // Objects of the invisible channels (31-39, 41, 42), which no player plays.
    std::int64_t invisibleObjects = 0;
};

// The tempo of a chart that names no base tempo (no "#BPM " line, or an
// empty one), as BMS players assume it.
inline constexpr int BmsDefaultTempo = 130;

// Reads `document` into `reading`. The k-th #RANDOM (or #SWITCH) line takes
// randomValues[k], or 1 when the list is shorter. A chart without a base
// tempo plays at BmsDefaultTempo, with a warning. Throws tarnwell::Error
// when its base tempo is 0 or no number, or when it has no line of a chart
// at all; `reading.log` then holds the lines logged up to there.
void ReadBmsChart(const BmsDocument& document, const std::vector<int>& randomValues, BmsChartReading& reading);

// The same, returning the reading.
BmsChartReading ReadBmsChart(const BmsDocument& document, const std::vector<int>& randomValues);
// A chart from its bytes or its file (throws tarnwell::Error when the file
// cannot be read).
BmsChartReading ReadBmsChart(std::string_view bytes, const std::vector<int>& randomValues);
BmsChartReading ReadBmsChartFile(const std::string& path, const std::vector<int>& randomValues);

// For a chart whose samples are its own #WAV lines (a song folder's): a code
// that no #WAV line read names a file for plays nothing, as in BMS players.
// Its notes keep their place, silent; its background objects are left out.
// One warning for the chart joins `reading.log`.
void LeaveOutUndefinedSamples(BmsChartReading& reading);

} // namespace tarnwell
