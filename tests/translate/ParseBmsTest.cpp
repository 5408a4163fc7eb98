#include "translate/ParseBms.h"
#include "core/Error.h"

#include "ChartTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

using test::describe;
using test::parseChart;

const KeyMap DefaultMap = test::defaultKeyMap();

std::string closing(int warnings, int ignored = 0)
{
    std::string line = "  Information: There were " + std::to_string(warnings) + " warnings/errors";
    if (ignored > 0)
        line += " and " + std::to_string(ignored) + " measures were ignored due to key mappings";
    return line + ".";
}

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Cell positions that hold an object.
std::vector<std::size_t> occupied(const std::vector<std::uint32_t>& cells)
{
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i] != 0)
            positions.push_back(i);
    return positions;
}

std::vector<std::size_t> positions(std::size_t count, std::size_t step)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(i * step);
    return out;
}

std::string errorOf(const std::string& content, const KeyMap& map = DefaultMap)
{
    try {
        parseChart(content, map);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string errorOfFile(const std::string& path)
{
    NotePackageStream stream;
    ChartSummary summary;
    VectorLogSink log;
    try {
        ParseBms(stream, path, summary, DefaultMap, log);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

struct PackageCase {
    const char* what;
    std::string content;
    std::string packages;
};

TEST(ParseBms, ReadsLinesByTheirEnds)
{
    const PackageCase cases[] = {
        {"LF line ends", "#BPM 120\n#00111:01\n#00112:02\n", "(1,2) 1 | (1,3) 2"},
        {"CR LF line ends", "#BPM 120\r\n#00111:01\r\n", "(1,2) 1"},
        {"a CR inside a line is dropped", "#BPM 120\n#001\r11:0\r1\n", "(1,2) 1"},
        // The second line's text joins the first one's data: 01 #0 02 11 :0 2.
        {"a lone CR does not end a line", "#BPM 120\n#00111:01\r#00211:02\n", "(1,2) 1 0 2 37 0 2"},
        {"Ctrl-Z ends the file", std::string("#BPM 120\n#00111:01\n\x1a#00211:02\n"), "(1,2) 1"},
        {"Ctrl-Z inside a line", std::string("#BPM 120\n#00111:0102\x1a" "03\n#00211:02\n"), "(1,2) 1 2"},
        {"last line without a line end", "#BPM 120\n#00111:01", "(1,2) 1"},
        {"lower case", "#bpm 120\n#00111:0a0b\n", "(1,2) 10 11"},
        {"a UTF-8 byte-order mark before the first line", "\xEF\xBB\xBF#BPM 120\n#00111:01\n", "(1,2) 1"},
        {"a byte-order mark on a later line is text", "#BPM 120\n\xEF\xBB\xBF#00111:01\n", ""},
        {"trailing blanks, tabs and control characters", "#BPM 120 \t\n#00111:01 \t\x01\n", "(1,2) 1"},
        {"a leading blank stays", "#BPM 120\n #00111:01\n", ""},
        {"odd data rounded up: a single last character", "#BPM 120\n#00111:01Z\n", "(1,2) 1 35"},
        {"odd data rounded up: a single 0", "#BPM 120\n#00111:010\n", "(1,2) 1 0"},
        {"odd data rounded down: the last character is not read", "#BPM 120\n#00111:01020\n", "(1,2) 1 2"},
        {"no colon: position 7 is skipped", "#BPM 120\n#001110101\n", "(1,2) 36 1"},
        {"empty data: a package without cells", "#BPM 120\n#00111:\n", "(1,2)"},
        {"six characters", "#BPM 120\n#00111\n", "(1,2)"},
        {"five characters read as no events", "#BPM 120\n#0011\n", "(1,9)"},
        {"five characters on an existing package change nothing", "#BPM 120\n#00101:01\n#0011\n", "(1,9) 1"},
        {"other header lines are skipped",
         "#WAV01 kick.ogg\n#TITLE x\n*comment\n   \n\n#PLAYER 1\n#BPM 120\n", ""},
        {"measure 0", "#BPM 120\n#00011:01\n", "(0,2) 1"},
        {"a line whose second character is no digit", "#BPM 120\n#-0101:01\n", ""},
        {"a hexadecimal measure", "#BPM 120\n#0XF01:01\n", "(15,9) 1"},
    };
    for (const auto& c : cases) {
        const auto result = parseChart(c.content, DefaultMap);
        EXPECT_EQ(describe(result.stream), c.packages) << c.what;
        EXPECT_EQ(result.log, std::vector<std::string>{closing(0)}) << c.what;
    }
}

TEST(ParseBms, ReadsTempoLinesAndTempoEvents)
{
    const PackageCase cases[] = {
        {"hexadecimal tempo", "#BPM 120\n#00403:78\n", "(4,1) 120"},
        {"extended tempo", "#BPM 120\n#BPM01 150\n#00408:01\n", "(4,1) 150"},
        {"extended tempo codes and separators",
         "#BPM 120\n#BPM01 150.5\n#BPMZZ 90\n#BPM0A\t120\n#bpm0b  1e2\n#00108:01ZZ0A0B00\n", "(1,1) 150.5 90 120 100 0"},
        {"the first definition of an id counts", "#BPM 120\n#BPM01 150\n#BPM01 200\n#00108:01\n", "(1,1) 150"},
        {"\"00\" writes no change over a tempo", "#BPM 120\n#00403:78\n#00403:0000\n", "(4,1) 0 0"},
        {"channels 3 and 8 share a package, the later line wins",
         "#BPM 120\n#BPM01 150\n#00103:7800\n#00108:0001\n", "(1,1) 0 150"},
        {"a later base tempo replaces the earlier", "#BPM 150\n#BPM 180\n#00111:\n", "(1,2)"},
    };
    for (const auto& c : cases) {
        const auto result = parseChart(c.content, DefaultMap);
        EXPECT_EQ(describe(result.stream), c.packages) << c.what;
    }
    EXPECT_EQ(parseChart("#BPM 150\n#BPM 180\n").summary.bpm, 180.0f);
    EXPECT_EQ(parseChart("#bpm   150.5  \n").summary.bpm, 150.5f);
}

TEST(ParseBms, StopsAtMalformedNumbers)
{
    const struct {
        std::string content, message;
    } cases[] = {
        {"#BPM 120\n#00408:01\n#BPM01 150\n", "'' is not a valid floating point value"},
        {"#BPM 120\n#BPM01 abc\n#00408:01\n", "'ABC' is not a valid floating point value"},
        {"#BPM 120\n#00403:G1\n", "'$G1' is not a valid integer value"},
        {"#BPM 12x\n", "'12X' is not a valid floating point value"},
        {"#BPM 120\n#0010A:0101\n", "'0A' is not a valid integer value"},
        {"#BPM 120\n#001SC:01020102\n", "'SC' is not a valid integer value"},
        {"#BPM 120\n#0XY11:01\n", "'0XY' is not a valid integer value"},
        {"#BPM 120\n#1\n", "'' is not a valid integer value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.content), c.message) << c.content;
}

TEST(ParseBms, AStoppedReadingWritesNothingAndKeepsTheLogSoFar)
{
    test::TempDir dir;
    test::writeText(dir / "chart.bms", "#BPM 120\n#00102:01\n#00111:01\n#0010A:01\n#00202:01\n");
    NotePackageStream stream;
    ChartSummary summary;
    summary.durationSeconds = -7;
    VectorLogSink log;
    EXPECT_THROW(ParseBms(stream, (dir / "chart.bms").string(), summary, DefaultMap, log), Error);
    EXPECT_TRUE(stream.empty());
    EXPECT_EQ(summary.noteCount, 0);
    EXPECT_EQ(summary.bpm, 0.0f);
    EXPECT_EQ(summary.durationSeconds, -7);
    EXPECT_EQ(log.lines, std::vector<std::string>{"  Warning: Measure changes aren't and won't be implemented. line: 2."});
}

TEST(ParseBms, TranslatesChannelsThroughTheTableAndTheKeyMap)
{
    const struct {
        std::string channel;
        std::string logLine; // empty: none
        int warnings, ignored;
        std::string packages;
    } cases[] = {
        {"01", "", 0, 0, "(1,9) 1"},
        {"02", "  Warning: Measure changes aren't and won't be implemented. line: 2.", 1, 0, ""},
        {"03", "", 0, 0, "(1,1) 1"},
        {"04", "  Warning: Background animations aren't supported by O2Jam. line: 2.", 1, 0, ""},
        {"05", "  ERROR: Extended object for BM98 VESPARIO ver. at line 2.", 1, 0, ""},
        {"06", "  Warning: 'Poor' animations aren't supported by O2Jam. line: 2.", 1, 0, ""},
        {"07", "  Warning: Background layers aren't supported by O2Jam. line: 2.", 1, 0, ""},
        {"09", "  ERROR: BPM complete stops are unsupported by O2Jam.", 1, 0, ""},
        {"10", "  Warning: Reserved channel used at line 2.", 1, 0, ""},
        {"20", "  Warning: Reserved channel used at line 2.", 1, 0, ""},
        {"30", "  Warning: Reserved channel used at line 2.", 1, 0, ""},
        {"40", "  Warning: Reserved channel used at line 2.", 1, 0, ""},
        {"50", "  Warning: Reserved channel used at line 2.", 1, 0, ""},
        {"60", "  Warning: Reserved channel used at line 2.", 1, 0, ""},
        {"00", "  ERROR: Unknown channel at line 2.", 1, 0, ""},
        {"43", "  ERROR: Unknown channel at line 2.", 1, 0, ""},
        {"49", "  ERROR: Unknown channel at line 2.", 1, 0, ""},
        {"70", "  ERROR: Unknown channel at line 2.", 1, 0, ""},
        {"99", "  ERROR: Unknown channel at line 2.", 1, 0, ""},
        {"-1", "  ERROR: Unknown channel at line 2.", 1, 0, ""},
        {"11", "", 0, 0, "(1,2) 1"},
        {"15", "", 0, 0, "(1,6) 1"},
        {"16", "", 0, 1, ""},
        {"17", "", 0, 1, ""},
        {"19", "", 0, 0, "(1,8) 1"},
        {"21", "", 0, 1, ""},
        {"31", "", 0, 0, "(1,10) 1"},
        {"39", "", 0, 0, "(1,18) 1"},
        {"41", "", 0, 0, "(1,10) 1"},
        {"42", "", 0, 0, "(1,11) 1"},
        {"51", "", 0, 0, "(1,2) 1^2"},
        {"59", "", 0, 0, "(1,8) 1^2"},
        {"56", "", 0, 1, ""},
        {"61", "", 0, 1, ""},
    };
    for (const auto& c : cases) {
        const auto result = parseChart("#BPM 120\n#001" + c.channel + ":01\n", DefaultMap);
        std::vector<std::string> expected;
        if (!c.logLine.empty())
            expected.push_back(c.logLine);
        expected.push_back(closing(c.warnings, c.ignored));
        EXPECT_EQ(result.log, expected) << "channel " << c.channel;
        EXPECT_EQ(describe(result.stream), c.packages) << "channel " << c.channel;
        EXPECT_EQ(result.summary.lastMeasure, 1) << "channel " << c.channel;
    }
}

TEST(ParseBms, KeyAndLongNoteChannelsShareTheirEntry)
{
    KeyMap map = DefaultMap;
    map.set(1, 2, 7); // channels 13 and 53
    EXPECT_EQ(describe(parseChart("#BPM 120\n#00113:01\n#00253:02\n", map).stream), "(1,7) 1 | (2,7) 2^2");

    map.applyPreset(3); // "Default P2": entry 12 (channels 24 and 64) is lane 5
    const auto p2 = parseChart("#BPM 120\n#00124:01\n#00264:02\n#00311:03\n#00351:04\n", map);
    EXPECT_EQ(describe(p2.stream), "(1,5) 1 | (2,5) 2^2");
    EXPECT_EQ(p2.log.back(), closing(0, 2));

    // Right after start-up, player 2 has no lanes.
    const auto startup = parseChart("#BPM 120\n#00121:01\n#00122:01\n#00161:01\n", KeyMap());
    EXPECT_EQ(startup.summary.noteCount, 0);
    EXPECT_EQ(startup.log.back(), closing(0, 3));

    // Three lines on a dropped key: counted, nothing else.
    map = DefaultMap;
    map.set(1, 2, -1);
    const auto dropped = parseChart("#BPM 120\n#00113:01\n#00213:01\n#00313:01\n", map);
    EXPECT_EQ(dropped.stream.size(), 0u);
    EXPECT_EQ(dropped.log, std::vector<std::string>{"  Information: There were 0 warnings/errors and 3 measures were ignored due to key mappings."});
}

TEST(ParseBms, RejectedAndIgnoredLinesStillRaiseTheLastMeasure)
{
    const auto result = parseChart("#BPM 120\n#00311:01\n#00702:01\n#00916:01\n#-0511:01\n", DefaultMap);
    EXPECT_EQ(result.summary.lastMeasure, 9);
    EXPECT_EQ(result.summary.durationSeconds, 18 + 3);
}

TEST(ParseBms, MergesLinesIntoPackages)
{
    const struct {
        const char* what;
        std::string lines;
        std::string packages;
        int events, notes;
    } cases[] = {
        {"the second line steps by 2; the earlier object wins", "#00301:01000200\n#00301:0003\n", "(3,9) 1 0 2 0", 2, 0},
        {"widening", "#00211:01\n#00211:0002\n", "(2,2) 1 2", 2, 2},
        {"a narrower line steps over the cells", "#00111:01000000\n#00111:0203\n", "(1,2) 1 0 3 0", 2, 2},
        {"long-note start and end", "#00151:01000100\n", "(1,2) 1^2 0 1^3 0", 2, 2},
        {"long notes pair across measures; an odd last one stays a start", "#00151:01\n#00251:0101\n",
         "(1,2) 1^2 | (2,2) 1^3 1^2", 3, 3},
        {"normal notes fill only the cells long notes left", "#00151:01000000\n#00111:02020202\n",
         "(1,2) 1^2 2 2 2", 4, 4},
        {"a dropped object does not flip the long-note flag", "#00111:01\n#00151:02\n#00251:03\n",
         "(1,2) 1 | (2,2) 3^2", 2, 2},
        {"an empty line on a package with cells changes nothing", "#00111:01\n#00111:\n", "(1,2) 1", 1, 1},
        {"a package without cells widens", "#00111:\n#00111:0102\n", "(1,2) 1 2", 2, 2},
        {"background and invisible objects are events, not notes", "#00101:01\n#00131:02\n#00111:03\n",
         "(1,9) 1 | (1,10) 2 | (1,2) 3", 3, 1},
        {"channel 41 shares channel 31's package", "#00131:0100\n#00141:0002\n", "(1,10) 1 2", 2, 0},
        {"packages keep the order of their first line", "#00211:01\n#00111:02\n#00211:03\n",
         "(2,2) 1 | (1,2) 2", 2, 2},
        {"keys mapped to one lane share its package", "#00111:0100\n#00112:0002\n", "(1,2) 1 2", 2, 2},
    };
    KeyMap map = DefaultMap;
    map.set(1, 1, 2); // channel 12 onto channel 11's lane
    for (const auto& c : cases) {
        const auto result = parseChart("#BPM 120\n" + c.lines, map);
        EXPECT_EQ(describe(result.stream), c.packages) << c.what;
        EXPECT_EQ(result.summary.eventCount, c.events) << c.what;
        EXPECT_EQ(result.summary.noteCount, c.notes) << c.what;
        EXPECT_EQ(result.log, std::vector<std::string>{closing(0)}) << c.what;
    }
}

TEST(ParseBms, LongNoteChannelsOfBothPlayersPairIndependently)
{
    KeyMap map = DefaultMap;
    map.set(2, 0, 2); // channel 61 onto channel 51's lane
    const auto result = parseChart("#BPM 120\n#00151:0100\n#00161:0002\n#00251:03\n", map);
    EXPECT_EQ(describe(result.stream), "(1,2) 1^2 2^2 | (2,2) 3^3");
}

TEST(ParseBms, SpreadsCellsByTheRoundedRatio)
{
    const auto line = [](const std::string& head, const std::string& event, int count) {
        return head + repeat(event, count) + "\n";
    };
    const struct {
        const char* what;
        std::string lines;
        std::vector<std::size_t> occupied;
        int events;
        bool droppedPastEnd;
    } cases[] = {
        {"16 old cells under 64 events: every 4th", line("#00111:", "01", 16) + line("#00111:", "00", 64),
         positions(16, 4), 16, false},
        {"48 old cells under 64 events keep their places", line("#00111:", "01", 48) + line("#00111:", "00", 64),
         positions(48, 1), 48, false},
        {"32 old cells under 48 events: every 2nd, the last 8 lost",
         line("#00111:", "01", 32) + line("#00111:", "00", 48), positions(24, 2), 24, true},
        {"32 events on 48 cells: every 2nd, the last 8 lost", line("#00111:", "00", 48) + line("#00111:", "01", 32),
         positions(24, 2), 24, true},
        {"only empty events past the end: nothing to report",
         line("#00111:", "00", 48) + "#00111:" + repeat("01", 24) + repeat("00", 8) + "\n", positions(24, 2), 24, false},
        {"tempo events past the end", line("#00103:", "00", 48) + line("#00103:", "78", 32), positions(24, 2), 0, true},
    };
    for (const auto& c : cases) {
        const auto result = parseChart("#BPM 120\n" + c.lines, DefaultMap);
        const auto packages = test::decodePackages(result.stream);
        ASSERT_EQ(packages.size(), 1u) << c.what;
        EXPECT_EQ(occupied(packages[0].cells), c.occupied) << c.what;
        EXPECT_EQ(result.summary.eventCount, c.events) << c.what;
        std::vector<std::string> log;
        if (c.droppedPastEnd)
            log.push_back("  Warning: Objects past the end of the measure were dropped at line 3.");
        log.push_back(closing(0));
        EXPECT_EQ(result.log, log) << c.what;
    }
}

TEST(ParseBms, RejectsLinesWithMoreThan65535Events)
{
    const auto tooMany = parseChart("#BPM 120\n#00511:" + repeat("01", 65536) + "\n#00111:01\n", DefaultMap);
    EXPECT_EQ(tooMany.log, (std::vector<std::string>{"  ERROR: Too many objects at line 2.", closing(1)}));
    EXPECT_EQ(describe(tooMany.stream), "(1,2) 1");
    EXPECT_EQ(tooMany.summary.lastMeasure, 5);

    const auto most = parseChart("#BPM 120\n#00111:" + repeat("01", 65535) + "\n", DefaultMap);
    const auto packages = test::decodePackages(most.stream);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].cells.size(), 65535u);
    EXPECT_EQ(most.summary.noteCount, 65535);
    EXPECT_EQ(most.log, std::vector<std::string>{closing(0)});
}

TEST(ParseBms, WritesPackagesByteForByte)
{
    const auto result = parseChart("#BPM 120\n#00403:78\n#00151:0A00\n#00101:\n#0XA01:zz\n", DefaultMap);
    const NotePackageStream expected = {
        0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF0, 0x42, // (4,1) 120.0f
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, // (1,9) without cells
        0x0A, 0x00, 0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x0F, 0x05, 0x00, 0x00, // (10,9) code 1295
    };
    EXPECT_EQ(result.stream, expected);
    EXPECT_EQ(result.summary.packageCount, 4);
    EXPECT_EQ(result.summary.eventCount, 2);
    EXPECT_EQ(result.summary.noteCount, 1);
    EXPECT_EQ(result.summary.lastMeasure, 10);
}

TEST(ParseBms, ComputesTheDuration)
{
    const struct {
        const char* what;
        std::string content;
        float bpm;
        int lastMeasure, duration;
    } cases[] = {
        {"no tempo changes", "#BPM 120\n#01011:01\n", 120, 10, 23},
        {"a change to 240 at measure 5", "#BPM 120\n#00503:F0\n#01011:01\n", 120, 10, 18},
        {"an extended tempo change", "#BPM 120\n#BPM01 240\n#00508:01\n#01011:01\n", 120, 10, 18},
        {"12.8 seconds", "#BPM 150\n#00811:01\n", 150, 8, 16},
        {"20.5 seconds round to 20", "#BPM 480\n#04111:01\n", 480, 41, 23},
        {"21.5 seconds round to 22", "#BPM 480\n#04311:01\n", 480, 43, 25},
        {"a tempo cell of 0 is no change", "#BPM 120\n#00503:00\n#01011:01\n", 120, 10, 23},
        {"cell 1 of 3 lies 64 ticks in", "#BPM 120\n#00003:00F000\n#01011:01\n", 120, 10, 13},
        {"cell j of 128 lies 2j ticks in", "#BPM 120\n#00003:" + repeat("00", 64) + "F0" + repeat("00", 63) + "\n#01011:01\n",
         120, 10, 14},
        {"packages in list order, not measure order", "#BPM 120\n#00503:F0\n#00203:78\n#01011:01\n", 120, 10, 26},
        {"the last base tempo counts", "#BPM 130\n#BPM 145\n#02911:01\n", 145, 29, 51},
        {"a rejected line sets the last measure", "#BPM 120\n#01002:01\n", 120, 10, 23},
        {"no channel lines", "#BPM 120\n", 120, 0, 3},
    };
    for (const auto& c : cases) {
        const auto result = parseChart(c.content, DefaultMap);
        EXPECT_EQ(result.summary.bpm, c.bpm) << c.what;
        EXPECT_EQ(result.summary.lastMeasure, c.lastMeasure) << c.what;
        EXPECT_EQ(result.summary.durationSeconds, c.duration) << c.what;
    }
}

TEST(ParseBms, StopsWithoutABaseTempo)
{
    const std::string message = "The chart has no base tempo: a \"#BPM \" line is missing or 0.";
    for (const std::string content : {"", "#00111:01\n", "#BPM 0\n#00111:01\n", "#BPM -0.0\n", "#BPM01 120\n", "#BPM\t120\n"})
        EXPECT_EQ(errorOf(content), message) << content;

    // The packages and the first five fields are there; no duration, no closing line.
    test::TempDir dir;
    test::writeText(dir / "chart.bms", "#00111:01\n#00202:01\n#00203:78\n");
    NotePackageStream stream;
    ChartSummary summary;
    summary.durationSeconds = -7;
    VectorLogSink log;
    EXPECT_THROW(ParseBms(stream, (dir / "chart.bms").string(), summary, DefaultMap, log), Error);
    EXPECT_EQ(describe(stream), "(1,2) 1 | (2,1) 120");
    EXPECT_EQ(summary.packageCount, 2);
    EXPECT_EQ(summary.eventCount, 1);
    EXPECT_EQ(summary.noteCount, 1);
    EXPECT_EQ(summary.lastMeasure, 2);
    EXPECT_EQ(summary.durationSeconds, -7);
    EXPECT_EQ(log.lines, std::vector<std::string>{"  Warning: Measure changes aren't and won't be implemented. line: 2."});
}

TEST(ParseBms, StopsWhenThePlayingTimeIsOutOfRange)
{
    EXPECT_EQ(errorOf("#BPM 1e-30\n#09911:01\n"), "The chart's playing time is out of range: check its \"#BPM\" values.");
    EXPECT_EQ(errorOf("#BPM -1e-30\n#09911:01\n"), "The chart's playing time is out of range: check its \"#BPM\" values.");
    EXPECT_EQ(parseChart("#BPM -120\n#01011:01\n").summary.durationSeconds, -20 + 3);
}

TEST(ParseBms, ClosesWithTheCounts)
{
    const auto warned = parseChart("#BPM 120\n#00102:01\n#00104:01\n", DefaultMap);
    EXPECT_EQ(warned.log.back(), "  Information: There were 2 warnings/errors.");
    const auto ignored = parseChart("#BPM 120\n#00116:01\n#00216:01\n#00317:01\n#00456:01\n", DefaultMap);
    EXPECT_EQ(ignored.log.back(), "  Information: There were 0 warnings/errors and 4 measures were ignored due to key mappings.");
}

TEST(ParseBms, CountsEveryLineForItsNumber)
{
    const auto result = parseChart("#WAV01 kick.ogg\r\n#TITLE x\n*comment\n   \n\n#BPM 120\n#00102:01\n", DefaultMap);
    EXPECT_EQ(result.log.front(), "  Warning: Measure changes aren't and won't be implemented. line: 7.");
}

TEST(ParseBms, ReadsLinesAcrossReadingBlocks)
{
    // The reader takes the file in blocks of 1 MiB: put every byte of a
    // channel line (and its CR LF) on the block boundary in turn.
    const std::size_t block = std::size_t{1} << 20;
    const std::string head = "#BPM 120\n";
    const std::string channelLine = "#00111:0102\r\n";
    for (std::size_t offset = 0; offset < channelLine.size(); ++offset) {
        const std::size_t comment = block - offset - head.size();
        const std::string content = head + "*" + std::string(comment - 2, 'x') + "\n" + channelLine + "#00211:03\n";
        const auto result = parseChart(content, DefaultMap);
        EXPECT_EQ(describe(result.stream), "(1,2) 1 2 | (2,2) 3") << "offset " << offset;
        EXPECT_EQ(result.log, std::vector<std::string>{closing(0)}) << "offset " << offset;
    }
}

TEST(ParseBms, ReportsFilesThatCannotBeRead)
{
    test::TempDir dir;
    const auto missing = (dir / "missing.bms").string();
    EXPECT_EQ(errorOfFile(missing), "Cannot open the chart \"" + missing + "\": No such file or directory.");
    EXPECT_EQ(errorOfFile(dir.path().string()), "Cannot read the chart \"" + dir.path().string() + "\": Is a directory.");
}

} // namespace
} // namespace tarnwell
