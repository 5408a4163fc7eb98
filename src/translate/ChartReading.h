#pragma once
// What both readings of a chart (ParseBms, and ReadBmsFaithful, which plays
// it as BMS players do) share: the log lines of the channels O2Jam has
// nothing for, the closing log line, the duration field and the errors that
// stop a reading.
#include "core/LogSink.h"

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwell {

// The log line for a line of `channel` (BMS channel number) at `lineNumber`
// when the channel is one that O2Jam has nothing for: background and "poor"
// animations, background layers, the BM98 VESPARIO extended object and the
// reserved channels 10 to 60. Nothing for every other channel.
std::optional<LogLine> UnplayedChannelLine(int channel, std::int64_t lineNumber);

// The last line of a reading's log: how many warnings and errors it logged,
// and how many lines the key map dropped.
LogLine ReadingClosingLine(std::int64_t warnings, std::int64_t ignoredLines);

// `lines` with each warning or error that repeats for the objects of one
// chart line (the same text at the same line number) written once, where it
// first stood, with their count: "<text> (N objects on this line)". A line
// that stands once keeps its exact text.
std::vector<LogLine> CountObjectLines(std::vector<LogLine> lines);

// `text` of the last line logged for a cause when `more` lines after it had
// the same cause and were only counted: "<text> (and N more lines after it)",
// before a closing ".". The text itself when `more` is 0.
std::string MoreLinesText(std::string text, std::int64_t more);

// Keeps at most BmsLineLimits::linesPerCause log lines of one cause (the
// same problem, line after line; a chart can hold millions of them): the
// lines after those are only counted, on the last one kept.
class LinesPerCause {
public:
    // Whether the next line of `cause` is kept, at `index` of its log.
    bool take(std::string_view cause, std::size_t index);
    // Writes the counts on the last lines kept of `log` (MoreLinesText).
    void countOn(std::vector<LogLine>& log);

private:
    struct Lines {
        std::size_t kept = 0;
        std::size_t last = 0;
        std::int64_t more = 0;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, Lines, Hash, std::equal_to<>> causes_;
};

// The cause of a line that CountObjectLines counted: its text without
// " (N objects on this line)".
std::string_view ObjectLineCause(std::string_view text);

// The header's duration field for a playing time of `seconds` up to the start
// of the last measure: rounded (a half to even) plus 3. Throws
// tarnwell::Error when it does not fit the field.
std::int32_t DurationField(double seconds);

// Throws the tarnwell::Error of a chart without a usable "#BPM " line.
[[noreturn]] void ThrowNoBaseTempo();

// Throws the tarnwell::Error of a file that is no BMS chart at all, for
// `reason` ("it holds zero bytes, ..."); `name` is the file's (may be empty).
[[noreturn]] void ThrowNotAChart(const std::string& name, const std::string& reason);

} // namespace tarnwell
