// Charts as a downloaded library can hold them: UTF-16 text, bytes that are
// no chart, lines too long for any player, lines whose every object is a
// problem. Both readings (ParseBms and the faithful one) read the same files.
#include "bms/BmsDocument.h"
#include "convert/ChartFormats.h"
#include "core/Error.h"
#include "core/TextDetection.h"
#include "translate/ParseBms.h"
#include "translate/ReadBmsFaithful.h"

#include "ChartTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

using namespace std::string_literals;

const KeyMap DefaultMap = test::defaultKeyMap();

struct Reading {
    std::string error; // empty when the reading ended well
    std::string packages;
    std::vector<std::string> log;
};

Reading readFile(const std::string& path, bool faithful, const std::vector<int>& randomValues = {})
{
    Reading reading;
    NotePackageStream stream;
    ChartSummary summary;
    VectorLogSink log;
    try {
        if (faithful)
            ReadBmsFaithful(stream, path, summary, DefaultMap, randomValues, log);
        else
            ParseBms(stream, path, summary, DefaultMap, log);
        reading.packages = test::describe(stream);
    } catch (const Error& error) {
        reading.error = error.what();
    }
    reading.log = log.lines;
    return reading;
}

Reading readText(const std::string& bytes, bool faithful, std::string* path = nullptr,
                 const std::vector<int>& randomValues = {})
{
    test::TempDir dir;
    const auto file = dir / "chart.bms";
    test::writeText(file, bytes);
    if (path)
        *path = file.string();
    return readFile(file.string(), faithful, randomValues);
}

// The chart's text as UTF-16 behind its byte-order mark.
std::string utf16(const std::u16string& text, bool littleEndian)
{
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every one of `expected` stands in `log`.
void expectLines(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    for (const std::string& line : expected)
        EXPECT_TRUE(contains(log, line)) << line << "\nin:\n" << testing::PrintToString(log);
}

// Lowers the line limits for one test.
class LoweredLimits {
public:
    LoweredLimits(std::size_t objects, std::size_t headerBytes, std::size_t chartObjects = 100000)
        : saved_(BmsReadingLimits())
    {
        BmsReadingLimits() = {objects, headerBytes, chartObjects};
    }
    explicit LoweredLimits(const BmsLineLimits& limits)
        : saved_(BmsReadingLimits())
    {
        BmsReadingLimits() = limits;
    }
    ~LoweredLimits() { BmsReadingLimits() = saved_; }

private:
    BmsLineLimits saved_;
};

TEST(HostileCharts, Utf16ChartsReadAsTheirText)
{
    // "テスト" and a character beyond the 16-bit plane (U+1F3B5) in the title.
    const std::u16string text = u"#TITLE \u30C6\u30B9\u30C8 \U0001F3B5\r\n#BPM 150\r\n#WAV01 kick.ogg\r\n"
                                u"#00111:0101\r\n#00203:78\r\n";
    const std::string utf8 = "\xEF\xBB\xBF#TITLE \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xF0\x9F\x8E\xB5\r\n#BPM 150\r\n"
                             "#WAV01 kick.ogg\r\n#00111:0101\r\n#00203:78\r\n";
    for (const bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
        const std::string bytes = utf16(text, littleEndian);
        for (const bool faithful : {false, true}) {
            SCOPED_TRACE(faithful ? "faithful reading" : "specified reading");
            const Reading expected = readText(utf8, faithful);
            const Reading read = readText(bytes, faithful);
            EXPECT_EQ(read.error, "");
            EXPECT_EQ(read.packages, expected.packages);
            EXPECT_EQ(read.log, expected.log);
            EXPECT_NE(read.packages, "");
        }
        const BmsDocument document = BmsDocument::FromBytes(bytes);
        EXPECT_EQ(document.header("TITLE"), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xF0\x9F\x8E\xB5");
        // Song planning: the header facts, their encoding and the note count.
        ChartHeaderFacts facts = ChartFormatForReading("chart.bms").headerFacts("chart.bms", bytes);
        const SongTextEncodings encodings = DetectSongTextEncodings({.charts = {ChartHeaderTextOf(facts)}});
        EXPECT_EQ(encodings.charts, std::vector<std::string>{"UTF-8"});
        DecodeHeaderFacts(facts, encodings.charts[0]);
        EXPECT_EQ(facts.title, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xF0\x9F\x8E\xB5");
        EXPECT_EQ(facts.noteCount, 2);
        ASSERT_EQ(facts.samples.size(), 1u);
        EXPECT_EQ(facts.samples[0].text, "kick.ogg");
    }
}

TEST(HostileCharts, BytesThatAreNoChartSaySo)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason; // empty: a chart without a base tempo
        bool faithfulPlays = false; // the faithful reading plays it at 130
    };
    const Case cases[] = {
        {"zip archive", "PK\x03\x04\x14\x00\x00\x00#BPM 150\n"s,
         "it holds zero bytes, which no chart's text holds"},
        {"zero byte in a channel line", "#TITLE a\n#00111:01\x00" "01\n"s,
         "it holds zero bytes, which no chart's text holds"},
        {"text of no command", "Read me first.\r\nThen the chart.\r\n", "no line begins with \"#\""},
        {"empty file", "", ""},
        {"chart without #BPM", "#TITLE x\n#00111:01\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool faithful : {false, true}) {
            SCOPED_TRACE(faithful ? "faithful reading" : "specified reading");
            std::string path;
            const Reading read = readText(c.bytes, faithful, &path);
            if (faithful && c.faithfulPlays) {
                EXPECT_EQ(read.error, "");
                continue;
            }
            EXPECT_EQ(read.error, c.reason.empty()
                                      ? "The chart has no base tempo: a \"#BPM \" line is missing or 0."
                                      : "The file \"" + path + "\" is not a BMS chart: " + c.reason + ".");
        }
    }
}

TEST(HostileCharts, OversizedLinesAreLeftOutWithTheirLine)
{
    const LoweredLimits limits(4, 20);
    const std::string chart = "#BPM 150\n"
                              "#TITLE seventeen bytes\n" // 21 bytes after "#": left out
                              "#TITLE sixteen bytes\n"   // 19: read
                              "#00111:0101010101\n"      // 5 objects: left out
                              "#00112:01010101\n"        // 4: read
                              "#ARTIST " + std::string(40, 'a') + "\n";
    const BmsDocument document = BmsDocument::FromBytes(chart);
    ASSERT_EQ(document.leftOutLines().size(), 3u);
    EXPECT_EQ(document.leftOutLines()[0].number, 2);
    EXPECT_EQ(document.leftOutLines()[1].number, 4);
    EXPECT_EQ(document.leftOutLines()[1].size, 5u);
    EXPECT_EQ(document.leftOutLines()[2].number, 6);
    EXPECT_FALSE(document.header("ARTIST"));
    EXPECT_EQ(document.header("TITLE"), "sixteen bytes");

    const Reading read = readText(chart, true);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.packages.find("(1,2)"), std::string::npos) << read.packages; // line 4's lane
    EXPECT_NE(read.packages.find("(1,3)"), std::string::npos) << read.packages;
    const std::vector<std::string> expected = {
        "  Warning: A header line of 21 bytes was left out: longer than 20 bytes at line 2.",
        "  Warning: A channel line of 5 objects was left out: no player keeps more than 4 on one line at line 4.",
        "  Warning: A header line of 47 bytes was left out: longer than 20 bytes at line 6.",
    };
    expectLines(read.log, expected);
}

// A chart's channel lines hold at most so many objects ("00" not counted):
// a line that would pass the bound (here lowered to 5) is left out with its
// line, the lines after it that fit are read.
TEST(HostileCharts, ChannelLinesPastTheChartsObjectsAreLeftOut)
{
    const LoweredLimits limits(100, 100, 5);
    const std::string chart = "#BPM 150\n"
                              "#00111:01010101\n"   // 4 objects: read
                              "#00112:0000000001\n" // 1 object in 5 pairs: read, 5 in all
                              "#00113:0101\n"       // 2: left out
                              "#00114:00\n"         // none: read
                              "#00115:01\n"         // 1: left out, counted
                              "#00116:0001\n";      // 1: left out, counted
    const BmsDocument document = BmsDocument::FromBytes(chart);
    ASSERT_EQ(document.leftOutLines().size(), 1u);
    EXPECT_EQ(document.leftOutLines()[0].number, 4);
    EXPECT_EQ(document.leftOutLines()[0].size, 2u);
    EXPECT_EQ(document.leftOutLines()[0].linesAfter, 2u);
    EXPECT_EQ(std::count_if(document.lines().begin(), document.lines().end(),
                            [](const BmsLine& line) { return line.kind == BmsLineKind::Channel; }),
              3);

    const Reading read = readText(chart, true);
    EXPECT_EQ(read.error, "");
    EXPECT_NE(read.packages.find("(1,2) 1 1 1 1 | (1,3) 0 0 0 0 1"), std::string::npos) << read.packages;
    EXPECT_EQ(read.packages.find("(1,4)"), std::string::npos) << read.packages; // line 4's lane
    const std::string expected =
        "  Warning: A channel line of 2 objects was left out: the chart's channel lines would hold more than 5 (and 2 "
        "more lines after it) at line 4.";
    EXPECT_TRUE(contains(read.log, expected)) << expected << "\nin:\n" << testing::PrintToString(read.log);
}

// Blocks nested deeper than the limit (here lowered to 2) are left out with
// every line in them; their closing lines end them, and their #RANDOM lines
// take their values all the same (the third value goes to the third
// #RANDOM or #SWITCH line).
TEST(HostileCharts, BlocksNestedPastTheLimitAreLeftOut)
{
    const LoweredLimits limits({.nestedBlocks = 2});
    const std::string chart = "#BPM 150\n#WAV01 a.ogg\n"
                              "#RANDOM 2\n#IF 1\n#00111:01\n"    // lines 3-5, read
                              "#RANDOM 2\n#IF 1\n#00112:01\n"    // 6-8: past the limit
                              "#ENDIF\n#00113:01\n#ENDRANDOM\n"  // 9-11: still past it
                              "#00114:01\n#ENDIF\n"               // 12-13: read
                              "#SWITCH 2\n#CASE 2\n#00115:01\n#ENDSW\n#ENDRANDOM\n";
    std::string path;
    const Reading read = readText(chart, true, &path, {1, 1, 2});
    EXPECT_EQ(read.error, "");
    for (const char* lane : {"(1,2)", "(1,5)", "(1,6)"})
        EXPECT_NE(read.packages.find(lane), std::string::npos) << lane << " in " << read.packages;
    for (const char* lane : {"(1,3)", "(1,4)"})
        EXPECT_EQ(read.packages.find(lane), std::string::npos) << lane << " in " << read.packages;
    for (const std::string& line : {"  Warning: 2 blocks nested deeper than 2 were left out with their lines (first "
                                    "at line 6)."s,
                                    "  Information: #SWITCH at line 14 took 2 of 2."s})
        EXPECT_TRUE(contains(read.log, line)) << line << "\nin:\n" << testing::PrintToString(read.log);

    // Blocks that are never closed: the reading keeps to the limit.
    std::string open = "#BPM 150\n#WAV01 a.ogg\n#RANDOM 2\n";
    for (int i = 0; i < 100; ++i)
        open += "#IF 1\n#00111:01\n#SWITCH 2\n";
    const Reading unclosed = readText(open, true);
    EXPECT_EQ(unclosed.error, "");
    EXPECT_TRUE(contains(unclosed.log, "  Warning: 199 blocks nested deeper than 2 were left out with their lines "
                                       "(first at line 6)."))
        << testing::PrintToString(unclosed.log);
}

// Past so many lines of one cause (here lowered to 2) the reading counts
// the others on the last one it logs: its own lines and the layout's.
TEST(HostileCharts, LinesOfOneCausePastTheLimitAreCounted)
{
    const LoweredLimits limits({.linesPerCause = 2});
    const std::string chart = "#BPM 150\n#0\n#0\n#0\n#001ZZ:01\n#0\n"                         // lines 1-6
                              "#RANDOM 2\n#ENDRANDOM\n#RANDOM 2\n#ENDRANDOM\n#RANDOM 2\n#ENDRANDOM\n" // 7-12
                              "#00109:0101\n#00209:01\n#00309:01\n"                              // 13-15
                              "#00411:01\n#00411:01\n#00411:01\n#00411:01\n";                    // 16-19
    const Reading read = readText(chart, true);
    EXPECT_EQ(read.error, "");
    const std::vector<std::string> expected = {
        "  ERROR: Malformed channel line at line 2.",
        "  ERROR: Malformed channel line (and 2 more lines after it) at line 3.",
        "  ERROR: Unknown channel at line 5.",
        "  Information: #RANDOM at line 7 took 1 of 2.",
        "  Information: #RANDOM at line 9 took 1 of 2 (and 1 more lines after it).",
        "  Warning: A stop with no positive #STOP01 value was skipped (2 objects on this line) at line 13.",
        "  Warning: A stop with no positive #STOP01 value was skipped (and 1 more lines after it) at line 14.",
        // Notes at one place: the layout's lines too.
        "  Warning: A note at the time of another note on its lane was dropped at line 17.",
        "  Warning: A note at the time of another note on its lane was dropped (and 1 more lines after it) at line "
        "18.",
    };
    expectLines(read.log, expected);
    EXPECT_EQ(std::count_if(read.log.begin(), read.log.end(),
                            [](const std::string& line) { return line.find("Malformed") != std::string::npos; }),
              2);
}

TEST(HostileCharts, ObjectWarningsAreCountedPerLine)
{
    // Stops of no #STOP value: two on line 2, one on line 3. 384 notes on one
    // line of a measure of 1/8 (0.2 s) land on 192 cells, each within 1 ms:
    // of those after the first, 127 meet a note before them there, and the
    // last rounds to the next measure's start, where line 6 has its note.
    std::string notes;
    for (int i = 0; i < 384; ++i)
        notes += "01";
    const std::string chart = "#BPM 150\n#00109:0101\n#00209:0001\n#WAV01 a.ogg\n#00311:" + notes + "\n#00411:0101\n"
                              "#00503:GG78GG\n#00508:0101\n#00302:0.125\n";
    const Reading read = readText(chart, true);
    EXPECT_EQ(read.error, "");
    const std::vector<std::string> expected = {
        "  Warning: A stop with no positive #STOP01 value was skipped (2 objects on this line) at line 2.",
        "  Warning: A stop with no positive #STOP01 value was skipped at line 3.",
        "  Warning: A note at the time of another note on its lane was dropped (127 objects on this line) at line 5.",
        "  Warning: A note at the time of another note on its lane was dropped at line 6.",
        "  Warning: A tempo change that is not hexadecimal was skipped (2 objects on this line) at line 7.",
        "  Warning: A tempo change with no #BPM01 value was skipped (2 objects on this line) at line 8.",
    };
    expectLines(read.log, expected);
    EXPECT_EQ(std::count_if(read.log.begin(), read.log.end(),
                            [](const std::string& line) { return line.find("was dropped") != std::string::npos; }),
              2);
}

} // namespace
} // namespace tarnwell
