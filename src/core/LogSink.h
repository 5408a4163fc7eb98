#pragma once
// Where the conversion's log lines go: the window's Output page, the command
// line's stdout, or a test's vector. Lines are whole lines without a line end.
// A line comes either as data (a LogLine: severity, text, the chart line it
// is about) or as plain text; FormatLogLine makes the text of the one from
// the other, so every front end shows the same text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell {

enum class LogSeverity { Plain, Information, Warning, Error };

// Where the text of a line about a chart line shows that line's number.
enum class LineNumberPlace {
    NotShown,  // "  ERROR: BPM complete stops are unsupported by O2Jam."
    AtLine,    // "  Warning: Reserved channel used at line 12."
    LineColon, // "  Warning: Background layers aren't supported by O2Jam. line: 12."
};

struct LogLine {
    LogSeverity severity = LogSeverity::Plain;
    // A plain line's whole text; for the others the text after the
    // severity word, without the line number's words.
    std::string text;
    std::optional<std::int64_t> lineNumber;
    LineNumberPlace lineNumberPlace = LineNumberPlace::AtLine;

    static LogLine plain(std::string text) { return {LogSeverity::Plain, std::move(text), {}, LineNumberPlace::NotShown}; }
    static LogLine information(std::string text, std::optional<std::int64_t> lineNumber = {},
                               LineNumberPlace place = LineNumberPlace::AtLine)
    {
        return {LogSeverity::Information, std::move(text), lineNumber, place};
    }
    static LogLine warning(std::string text, std::optional<std::int64_t> lineNumber = {},
                           LineNumberPlace place = LineNumberPlace::AtLine)
    {
        return {LogSeverity::Warning, std::move(text), lineNumber, place};
    }
    static LogLine error(std::string text, std::optional<std::int64_t> lineNumber = {},
                         LineNumberPlace place = LineNumberPlace::AtLine)
    {
        return {LogSeverity::Error, std::move(text), lineNumber, place};
    }

    bool operator==(const LogLine&) const = default;
};

// The line as the user reads it: a plain line's text as it is; otherwise
// two blanks, "Information: ", "Warning: " or "ERROR: ", the text, and the
// line number where lineNumberPlace puts it.
std::string FormatLogLine(const LogLine& line);

// A warning's text for `count` objects of one chart line that share it:
// "<text> (N objects on this line)"; the text itself for one object.
inline std::string ObjectCountText(std::string text, std::int64_t count)
{
    if (count > 1)
        text += " (" + std::to_string(count) + " objects on this line)";
    return text;
}

class LogSink {
public:
    virtual ~LogSink() = default;
    // A line as text (a plain line).
    virtual void append(const std::string& line) = 0;
    // A line as data; a sink that keeps text gets its formatted text.
    virtual void write(const LogLine& line) { append(FormatLogLine(line)); }
};

// Keeps every line both as text and as data.
class VectorLogSink final : public LogSink {
public:
    void append(const std::string& line) override
    {
        lines.push_back(line);
        entries.push_back(LogLine::plain(line));
    }
    void write(const LogLine& line) override
    {
        lines.push_back(FormatLogLine(line));
        entries.push_back(line);
    }
    std::vector<std::string> lines;
    std::vector<LogLine> entries;
};

} // namespace tarnwell
