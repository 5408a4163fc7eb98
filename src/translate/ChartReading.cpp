/*
 * Shared pieces of the two chart readings: log lines for channels O2Jam does not play, the closing
 * summary line, folding of repeated object warnings, a per-cause cap on log lines, the duration
 * field and the errors that end a reading. CountObjectLines folds a finished log in one pass,
 * while LinesPerCause works during a reading. Its take decides line by line whether a line is
 * kept, and countOn must run afterwards to write each cause's tally of dropped lines onto its last
 * kept line. ObjectLineCause strips the count suffix so that counted lines group under one cause.
 */
#include "translate/ChartReading.h"

#include "bms/BmsDocument.h"
#include "bms/CalculationsUnit.h"
#include "core/Error.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwell {

// Returns a value only for channels 4 to 7 and the multiples of ten from 10 to 60; both readers
// log it and skip the line's data.
std::optional<LogLine> UnplayedChannelLine(int channel, std::int64_t lineNumber)
{
    switch (channel) {
    case 4:
        return LogLine::warning("Background animations aren't supported by O2Jam.", lineNumber, LineNumberPlace::LineColon);
    case 5:
        return LogLine::error("Extended object for BM98 VESPARIO ver.", lineNumber);
    case 6:
        return LogLine::warning("'Poor' animations aren't supported by O2Jam.", lineNumber, LineNumberPlace::LineColon);
    case 7:
        return LogLine::warning("Background layers aren't supported by O2Jam.", lineNumber, LineNumberPlace::LineColon);
    case 10:
    case 20:
    case 30:
    case 40:
    case 50:
    case 60:
        return LogLine::warning("Reserved channel used", lineNumber);
    default:
        return std::nullopt;
    }
}

LogLine ReadingClosingLine(std::int64_t warnings, std::int64_t ignoredLines)
{
    std::string closing = "There were " + std::to_string(warnings) + " warnings/errors";
    if (ignoredLines > 0)
        closing += " and " + std::to_string(ignoredLines) + " measures were ignored due to key mappings";
    closing += ".";
    return LogLine::information(std::move(closing));
}

std::vector<LogLine> CountObjectLines(std::vector<LogLine> lines)
{
    struct Key {
        std::int64_t line;
        LogSeverity severity;
        std::string_view text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            // Severity is left out of the hash, so keys differing only in it share a bucket and
            // are told apart by operator==.
            return std::hash<std::string_view>()(key.text) ^ (std::hash<std::int64_t>()(key.line) * 31);
        }
    };
    // The first line of each key and how often it stood.
    std::unordered_map<Key, std::size_t, KeyHash> first;
    // counts is indexed by each key's first occurrence. For example, warnings A@5, A@5, B@5 give
    // counts [2,0,1] and kept [T,F,T]. Lines without a number, or that are not warnings or errors,
    // skip the map and stay kept with count 0.
    std::vector<std::int64_t> counts(lines.size(), 0);
    std::vector<bool> kept(lines.size(), true);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LogLine& line = lines[i];
        if (!line.lineNumber || (line.severity != LogSeverity::Warning && line.severity != LogSeverity::Error))
            continue;
        // The key's text views lines[i].text; the map is read only in this loop, before the next
        // loop moves those strings.
        const auto [at, added] = first.try_emplace(Key{*line.lineNumber, line.severity, line.text}, i);
        ++counts[at->second];
        kept[i] = added;
    }
    std::vector<LogLine> counted;
    counted.reserve(first.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!kept[i])
            continue;
        lines[i].text = ObjectCountText(std::move(lines[i].text), counts[i]);
        counted.push_back(std::move(lines[i]));
    }
    return counted;
}

std::string MoreLinesText(std::string text, std::int64_t more)
{
    if (more <= 0)
        return text;
    const std::string count = " (and " + std::to_string(more) + " more lines after it)";
    // For example, "Bad value." with more 2 gives "Bad value (and 2 more lines after it)."
    if (!text.empty() && text.back() == '.')
        text.insert(text.size() - 1, count);
    else
        text += count;
    return text;
}

bool LinesPerCause::take(std::string_view cause, std::size_t index)
{
    auto at = causes_.find(cause);
    // The transparent hash lets a lookup use the view; only a new cause copies it into a string.
    if (at == causes_.end())
        at = causes_.emplace(std::string(cause), Lines{}).first;
    Lines& lines = at->second;
    // Once a cause has kept linesPerCause lines, each later one only raises more, and last stays
    // on the final kept index, where countOn writes the tally.
    if (lines.kept >= BmsReadingLimits().linesPerCause) {
        ++lines.more;
        return false;
    }
    ++lines.kept;
    lines.last = index;
    return true;
}

void LinesPerCause::countOn(std::vector<LogLine>& log)
{
    for (const auto& [cause, lines] : causes_)
        if (lines.more > 0 && lines.last < log.size())
            log[lines.last].text = MoreLinesText(std::move(log[lines.last].text), lines.more);
    // Clearing means a second countOn writes no count twice.
    causes_.clear();
}

std::string_view ObjectLineCause(std::string_view text)
{
    constexpr std::string_view Count = " objects on this line)";
    if (!text.ends_with(Count))
        return text;
    // rfind takes the last " (", so a cause with its own parenthesis survives: "Bad (x) (3 objects
    // on this line)" gives "Bad (x)".
    const std::size_t open = text.rfind(" (");
    return open == std::string_view::npos ? text : text.substr(0, open);
}

std::int32_t DurationField(double seconds)
{
    const double rounded = RoundHalfEven(seconds);
    // The upper bound leaves room for the +3 so the cast and addition cannot overflow; NaN and
    // infinities fail isfinite. For example, 2.5 rounds to 2 and gives 5, and 3.5 rounds to 4 and
    // gives 7.
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<std::int32_t>::min()
        || rounded > std::numeric_limits<std::int32_t>::max() - 3)
        throw Error("The chart's playing time is out of range: check its \"#BPM\" values.");
    return static_cast<std::int32_t>(rounded) + 3;
}

void ThrowNoBaseTempo()
{
    throw Error("The chart has no base tempo: a \"#BPM \" line is missing or 0.");
}

void ThrowNotAChart(const std::string& name, const std::string& reason)
{
    // With an empty name the message reads "The file is not a BMS chart: <reason>."
    throw Error((name.empty() ? std::string("The file") : "The file \"" + name + "\"") + " is not a BMS chart: " + reason
                + ".");
}

} // namespace tarnwell
