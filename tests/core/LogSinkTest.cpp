#include "core/LogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace {

TEST(FormatLogLine, GivesTheTextsTheLogHasAlwaysShown)
{
    const struct {
        LogLine line;
        std::string text;
    } cases[] = {
        {LogLine::plain("  - Parsing EX chart: \"song.bms\"."), "  - Parsing EX chart: \"song.bms\"."},
        {LogLine::plain(""), ""},
        {LogLine::plain("    BPM: 150"), "    BPM: 150"},
        {LogLine::information("There were 2 warnings/errors."), "  Information: There were 2 warnings/errors."},
        {LogLine::warning("Reserved channel used", 12), "  Warning: Reserved channel used at line 12."},
        {LogLine::warning("Background layers aren't supported by O2Jam.", 7, LineNumberPlace::LineColon),
         "  Warning: Background layers aren't supported by O2Jam. line: 7."},
        {LogLine::error("Unknown channel", 3), "  ERROR: Unknown channel at line 3."},
        {LogLine::error("BPM complete stops are unsupported by O2Jam.", 9, LineNumberPlace::NotShown),
         "  ERROR: BPM complete stops are unsupported by O2Jam."},
        {LogLine::warning("Sample 3 \"a.wav\" was left out: it is not Ogg Vorbis."),
         "  Warning: Sample 3 \"a.wav\" was left out: it is not Ogg Vorbis."},
        // Line numbers are 64-bit: no file is too long for its count.
        {LogLine::error("Too many objects", 5000000000), "  ERROR: Too many objects at line 5000000000."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLogLine(c.line), c.text);
}

TEST(VectorLogSink, KeepsLinesAsTextAndAsData)
{
    VectorLogSink sink;
    LogSink& log = sink;
    log.append("  - Done! Output Information:");
    log.write(LogLine::warning("Unknown channel", 4));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"  - Done! Output Information:",
                                                   "  Warning: Unknown channel at line 4."}));
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[0].severity, LogSeverity::Plain);
    EXPECT_EQ(sink.entries[1].severity, LogSeverity::Warning);
    EXPECT_EQ(sink.entries[1].lineNumber, 4);
    EXPECT_EQ(sink.entries[1].text, "Unknown channel");
}

// A sink that keeps only text gets the formatted text of a line given as data.
TEST(LogSink, TextSinksGetTheFormattedText)
{
    struct TextSink final : LogSink {
        void append(const std::string& line) override { lines.push_back(line); }
        std::vector<std::string> lines;
    } sink;
    static_cast<LogSink&>(sink).write(LogLine::information("There were 0 warnings/errors."));
    EXPECT_EQ(sink.lines, std::vector<std::string>{"  Information: There were 0 warnings/errors."});
}

} // namespace
} // namespace tarnwell
