#include "translate/ReadBmsFaithful.h"

#include "chart/ChartTempoMap.h"
#include "translate/ChartReading.h"

#include <algorithm>
#include <iterator>

namespace tarnwell {

namespace {

bool isProblem(const LogLine& line)
{
    return line.severity == LogSeverity::Warning || line.severity == LogSeverity::Error;
}

bool plays(const KeyMap& keyMap, ChartLane lane)
{
    return ojn_channel::IsLane(static_cast<std::uint16_t>(std::max(keyMap.get(lane.player, lane.key), 0)));
}

} // namespace

OjnNoteLayout LayOutBmsReading(const BmsChartReading& reading, const KeyMap& keyMap, ChartSummary& summary,
                               LogSink& log)
{
    std::int64_t warnings = 0;
    for (const LogLine& line : CountObjectLines(reading.log)) {
        log.write(line);
        warnings += isProblem(line) ? 1 : 0;
    }
    const Chart& chart = reading.chart;
    OjnNoteLayout layout = LayOutOjnNotes(chart, keyMap);

    // The lines found once every note was read, by chart line (the
    // layout's own lines are moved here: they can be many).
    std::vector<LogLine> late = std::move(layout.clashLines);
    layout.clashLines.clear();
    for (const BmsChartReading::KeyLine& line : reading.keyLog)
        if (plays(keyMap, line.lane))
            late.push_back(line.line);
    late.insert(late.end(), std::make_move_iterator(layout.unendedLines.begin()),
                std::make_move_iterator(layout.unendedLines.end()));
    layout.unendedLines.clear();
    std::stable_sort(late.begin(), late.end(),
                     [](const LogLine& a, const LogLine& b) { return a.lineNumber < b.lineNumber; });
    // A chart can drop a note on every line: so many of one cause are counted.
    std::vector<LogLine> kept;
    LinesPerCause causes;
    for (LogLine& line : CountObjectLines(std::move(late)))
        if (causes.take(ObjectLineCause(line.text), kept.size()))
            kept.push_back(std::move(line));
    causes.countOn(kept);
    for (const LogLine& line : kept) {
        log.write(line);
        warnings += isProblem(line) ? 1 : 0;
    }
    if (layout.movedObjects > 0)
        log.write(LogLine::information(std::to_string(layout.movedObjects)
                                       + " objects were moved to the nearest 1/192 of their measure."));
    if (layout.splitMeasures > 0)
        log.write(LogLine::information(std::to_string(layout.splitMeasures) + " measures were split into "
                                       + std::to_string(layout.splitParts)
                                       + " OJN measures so that their objects land within 1 ms."));
    if (layout.offObjects > 0) {
        log.write(LogLine::warning(std::to_string(layout.offObjects) + " objects land more than 1 ms off their time"
                                   + (layout.measureLimitReached ? ": an OJN chart holds "
                                              + std::to_string(OjnMeasureLimit) + " measures at most"
                                                                 : std::string())
                                   + "."));
        ++warnings;
    }
    if (reading.invisibleObjects > 0)
        log.write(LogLine::information(std::to_string(reading.invisibleObjects) + " invisible objects were left out."));
    if (layout.stops > 0)
        log.write(LogLine::information(std::to_string(layout.stops) + " stops were written as tempo changes."));
    // Keys without a lane still sound, in the background: no line is ignored.
    if (layout.unlanedNotes > 0)
        log.write(LogLine::information(std::to_string(layout.unlanedNotes)
                                       + " notes of keys without a lane play as background sounds."));

    summary.bpm = static_cast<float>(chart.startTempo);
    summary.eventCount = layout.eventCount;
    summary.noteCount = layout.noteCount;
    summary.lastMeasure = layout.lastMeasure; // the chart's, unless a measure was split
    summary.packageCount = static_cast<std::int32_t>(layout.packages.size());
    // The playing time up to the start of the highest measure, as BMS
    // players time it; never below 0: tempos and stops are positive.
    summary.durationSeconds = DurationField(ChartTempoMap(chart).secondsAt({chart.lastMeasure, 0, 1}));
    log.write(ReadingClosingLine(warnings, 0));
    return layout;
}

BmsChartReading ReadBmsReading(const BmsDocument& document, const std::vector<int>& randomValues, LogSink& log)
{
    BmsChartReading reading;
    try {
        ReadBmsChart(document, randomValues, reading);
    } catch (...) {
        for (const LogLine& line : CountObjectLines(reading.log))
            log.write(line);
        throw;
    }
    return reading;
}

OjnNoteLayout ReadBmsFaithful(const BmsDocument& document, ChartSummary& summary, const KeyMap& keyMap,
                              const std::vector<int>& randomValues, LogSink& log, ChartSampleSource samples)
{
    BmsChartReading reading = ReadBmsReading(document, randomValues, log);
    if (samples == ChartSampleSource::WavLines)
        LeaveOutUndefinedSamples(reading);
    return LayOutBmsReading(reading, keyMap, summary, log);
}

void ReadBmsFaithful(NotePackageStream& stream, const BmsDocument& document, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log)
{
    ReadBmsFaithful(document, summary, keyMap, randomValues, log).write(stream);
}

void ReadBmsFaithful(NotePackageStream& stream, const std::string& fileName, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log)
{
    // The document goes before the layout.
    const BmsChartReading reading = ReadBmsReading(BmsDocument::Read(fileName), randomValues, log);
    LayOutBmsReading(reading, keyMap, summary, log).write(stream);
}

} // namespace tarnwell
