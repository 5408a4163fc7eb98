// "Play as BMS players do": small charts, one per rule and some mixes,
// converted and read back from the OJN file; each note's time in seconds is
// compared with the time worked out by hand.
#include "convert/ConversionRun.h"
#include "formats/OjnReader.h"
#include "support/OjnTiming.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

using test::TempDir;
using test::TimedNote;

constexpr double Tolerance = 0.001; // seconds

struct Expected {
    double seconds;
    std::uint16_t channel;
    std::uint16_t sample;
    std::uint8_t type = 0;
};

struct FaithfulCase {
    const char* label;
    std::string chart; // at 120 BPM a 4/4 measure lasts 2 seconds
    std::vector<Expected> notes; // by time, then channel
    std::vector<std::string> logLines; // lines the log must hold
    std::vector<int> randomValues = {};
};

struct Converted {
    OjnFile file;
    std::vector<std::string> log;
    std::vector<LogLine> entries;
    ConversionResult result;
};

// Converts with the faithful reading, or with the specified one when
// `faithful` is off.
Converted convertCharts(const std::array<std::string, 3>& charts, bool faithful, const std::vector<int>& randomValues = {})
{
    TempDir dir;
    ConversionJob job;
    job.outputFolder = dir.path().string();
    DefaultValues(job, dir.path().string());
    job.keyMap.applyPreset(0); // keys 1-5 on lanes 2-6, 6 and 7 without a lane, 8 and 9 on lanes 7 and 8
    job.faithful = faithful;
    job.randomValues = randomValues;
    for (std::size_t d = 0; d < 3; ++d) {
        if (charts[d].empty())
            continue;
        const auto path = dir / ("chart" + std::to_string(d) + ".bms");
        test::writeText(path, charts[d]);
        job.chartPaths[d] = path.string();
    }
    VectorLogSink log;
    Converted converted;
    converted.result = RunConversion(job, log);
    converted.log = log.lines;
    converted.entries = log.entries;
    if (!converted.result.stopped)
        converted.file = ReadOjn(converted.result.ojnPath);
    return converted;
}

Converted convertFaithfully(const std::array<std::string, 3>& charts, const std::vector<int>& randomValues = {})
{
    return convertCharts(charts, true, randomValues);
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void expectNotes(const std::vector<TimedNote>& notes, const std::vector<Expected>& expected)
{
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_NEAR(notes[i].seconds, expected[i].seconds, Tolerance);
        EXPECT_EQ(notes[i].channel, expected[i].channel);
        EXPECT_EQ(notes[i].sample, expected[i].sample);
        EXPECT_EQ(notes[i].type, expected[i].type);
    }
}

void expectSmallPackages(const OjnFile& file)
{
    for (const auto& section : file.packages)
        for (const auto& package : section)
            EXPECT_LE(package.cells.size(), 192u) << "measure " << package.measure << " channel " << package.channel;
}

// `count` slots, all empty but the one at `index`.
std::string slots(int count, int index, const std::string& code)
{
    std::string data(2 * static_cast<std::size_t>(count), '0');
    data.replace(2 * static_cast<std::size_t>(index), 2, code);
    return data;
}

// 193 slots with one object in the second: 1/193 needs more than 192 cells.
std::string line193()
{
    std::string data(2 * 193, '0');
    data[3] = '4';
    return "#00111:" + data + "\n";
}

// 240 slots with objects at 0, 1/16 and 1/15: 240 cells are too many, 16 and
// 15 are not.
std::string line240()
{
    std::string data(2 * 240, '0');
    data[1] = '1';
    data[2 * 15 + 1] = '2';
    data[2 * 16 + 1] = '3';
    return "#00101:" + data + "\n";
}

TEST(FaithfulReading, PlaysEachRuleAsBmsPlayersDo)
{
    const FaithfulCase cases[] = {
        {"measure length",
         "#BPM 120\n#00102:0.75\n#00111:0001\n#00112:01\n#00211:0101\n#00302:x\n#00311:01\n",
         {{2.0, 3, 1}, {2.75, 2, 1}, {3.5, 2, 1}, {4.5, 2, 1}, {5.5, 2, 1}},
         {"  Warning: A measure length that is not a positive number was ignored at line 6."}},
        {"stop at a measure start",
         "#BPM 120\n#STOP01 192\n#00109:01\n#00111:01\n#00112:0001\n#00211:01\n",
         {{2.0, 2, 1}, {5.0, 3, 1}, {6.0, 2, 1}},
         {"  Information: 1 stops were written as tempo changes."}},
        {"stop after a tempo change, with a note just after it",
         "#BPM 120\n#STOP01 48\n#00103:F0\n#00109:0001\n#00111:0001\n#00112:00000001\n#00211:01\n",
         {{2.5, 2, 1}, {3.0, 3, 1}, {3.25, 2, 1}},
         {"  Information: 1 stops were written as tempo changes."}},
        {"stop just before a note of another channel",
         // The stop at 1/7 and a note at 8/55 of measure 1, nearer than 1/192.
         "#BPM 120\n#STOP01 96\n#00109:" + slots(7, 1, "01") + "\n#00101:" + slots(55, 8, "05") + "\n#00211:01\n",
         {{2.0 + 2.0 * 8 / 55 + 1.0, 9, 5}, {5.0, 2, 1}},
         {"  Information: 1 stops were written as tempo changes."}},
        {"stop that needs more than 192 cells, before a tempo change at the next measure",
         // The stop at 192/193 is timed at 120 BPM and ends before measure 2.
         "#BPM 120\n#STOP01 48\n#00109:" + slots(193, 192, "01") + "\n#00203:3C\n#00211:0101\n",
         {{4.5, 2, 1}, {6.5, 2, 1}},
         {"  Information: 1 stops were written as tempo changes."}},
        {"object that needs more than 192 cells, just after a stop",
         // 97/193 lies 5 ms after the stop at 1/2, and 5 ms before 97/192: the
         // measure is split in 2, where it lies at 1/193 of the second part,
         // after the stop at that part's start, and moves to 1/192.
         "#BPM 120\n#STOP01 48\n#00109:0001\n#00111:" + slots(193, 97, "01") + "\n#00112:0001\n",
         {{3.0, 3, 1}, {2.0 + 2.0 * 97 / 193 + 0.5, 2, 1}},
         {"  Information: 1 objects were moved to the nearest 1/192 of their measure.",
          "  Information: 1 measures were split into 2 OJN measures so that their objects land within 1 ms."}},
        {"#LNOBJ",
         "#BPM 120\n#LNOBJ ZZ\n#00111:0100ZZ00\n#00112:ZZ\n#00113:0102ZZ\n",
         {{2.0, 2, 1, 2}, {2.0, 4, 1}, {2.0 + 2.0 / 3, 4, 2, 2}, {3.0, 2, 1, 3}, {2.0 + 4.0 / 3, 4, 2, 3}},
         {"  Warning: An #LNOBJ end with no note before it was dropped at line 4."}},
        {"#LNOBJ code on the background channel plays nothing",
         "#BPM 120\n#LNOBJ ZZ\n#00101:01ZZ\n#00101:ZZ\n#00111:01ZZ\n",
         {{2.0, 2, 1, 2}, {2.0, 9, 1}, {3.0, 2, 1, 3}},
         {}},
        {"long-note channels, a start without an end",
         "#BPM 120\n#00151:02000200\n#00152:03\n",
         {{2.0, 2, 2, 2}, {2.0, 3, 3, 0}, {3.0, 2, 2, 3}},
         {"  Warning: A long note that nothing ends was written as a normal note at line 3."}},
        {"background layers each play",
         "#BPM 120\n#00101:01\n#00101:0002\n#00101:000003\n#00101:01\n",
         {{2.0, 9, 1}, {2.0, 12, 1}, {3.0, 10, 2}, {2.0 + 4.0 / 3, 11, 3}},
         {}},
        {"lines of different resolutions keep their positions",
         "#BPM 120\n#00111:000100\n#00111:00000001\n#00112:" + std::string(94, '0') + "07" + std::string(32, '0') + "\n",
         {{2.0 + 2.0 / 3, 2, 1}, {2.0 + 2.0 * 47 / 64, 3, 7}, {3.5, 2, 1}},
         {}},
        {"more than 192 cells",
         "#BPM 120\n" + line193() + line240(),
         {{2.0, 9, 1}, {2.0 + 2.0 / 192, 2, 4}, {2.125, 9, 2}, {2.0 + 2.0 / 15, 9, 3}},
         {"  Information: 1 objects were moved to the nearest 1/192 of their measure."}},
        {"invisible objects and letter channels",
         "#BPM 120\n#00131:0101\n#00141:01\n#001SC:01\n#001sp:01\n#00111:01\n",
         {{2.0, 2, 1}},
         {"  ERROR: Unknown channel at line 4.", "  ERROR: Unknown channel at line 5.",
          "  Information: 3 invisible objects were left out.", "  Information: There were 2 warnings/errors."}},
        {"#RANDOM takes 1",
         "#BPM 120\n#RANDOM 2\n#IF 1\n#00111:01\n#ELSE\n#00112:01\n#ENDIF\n#ENDRANDOM\n",
         {{2.0, 2, 1}},
         {"  Information: #RANDOM at line 2 took 1 of 2."}},
        {"#RANDOM takes the given values, nested",
         "#BPM 120\n#RANDOM 2\n#IF 1\n#00111:01\n#ELSEIF 2\n#RANDOM 3\n#IF 3\n#00113:01\n#ENDIF\n#ENDRANDOM\n#00112:01\n"
         "#ENDIF\n#ENDRANDOM\n#00211:01\n",
         {{2.0, 3, 1}, {2.0, 4, 1}, {4.0, 2, 1}},
         {"  Information: #RANDOM at line 2 took 2 of 2.", "  Information: #RANDOM at line 6 took 3 of 3."},
         {2, 3}},
        {"#SWITCH",
         "#BPM 120\n#SWITCH 3\n#CASE 1\n#00111:01\n#SKIP\n#CASE 2\n#00112:01\n#CASE 3\n#00113:01\n#SKIP\n#DEF\n#00114:01\n#ENDSW\n",
         {{2.0, 3, 1}, {2.0, 4, 1}},
         {},
         {2}},
        {"#EXBPM and tempo changes to 0",
         "#BPM 120\n#EXBPM01 240\n#BPM02 0\n#00108:01\n#00208:02\n#00311:01\n",
         {{4.0, 2, 1}},
         {"  Warning: A tempo change to 0 or below was skipped at line 5."}},
        {"two notes at one time on one lane",
         "#BPM 120\n#00111:01\n#00111:0200\n#00151:0303\n",
         {{2.0, 2, 1}, {3.0, 2, 3}},
         {"  Warning: A note at the time of another note on its lane was dropped at line 3.",
          "  Warning: A note at the time of another note on its lane was dropped at line 4.",
          "  Warning: A long note that nothing ends was written as a normal note at line 4."}},
        {"a long note's start at the time of another note, later long notes keep their pairs",
         "#BPM 120\n#00111:01\n#00151:01010202\n",
         {{2.0, 2, 1}, {2.5, 2, 1}, {3.0, 2, 2, 2}, {3.5, 2, 2, 3}},
         {"  Warning: A note at the time of another note on its lane was dropped at line 3.",
          "  Warning: A long note that nothing ends was written as a normal note at line 3."}},
        {"measure length, tempo change and stop together",
         "#BPM 120\n#00102:0.5\n#STOP01 96\n#00103:003C\n#00109:0001\n#00111:0001\n#00112:01\n#00211:01\n",
         {{2.0, 3, 1}, {2.5, 2, 1}, {5.5, 2, 1}},
         {"  Information: 1 stops were written as tempo changes."}},
    };
    for (const FaithfulCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Converted converted = convertFaithfully({c.chart, "", ""}, c.randomValues);
        ASSERT_FALSE(converted.result.stopped) << converted.result.stopMessage;
        const auto& packages = converted.file.packages[EX];
        // The section starts with the chart's own tempo.
        ASSERT_FALSE(packages.empty());
        EXPECT_EQ(packages[0].measure, 0);
        EXPECT_EQ(packages[0].channel, 1);
        expectSmallPackages(converted.file);
        expectNotes(test::TimeNotes(packages, converted.file.header.bpm.get()), c.notes);
        for (const std::string& line : c.logLines)
            EXPECT_TRUE(contains(converted.log, line)) << "missing: " << line;
    }
}

TEST(FaithfulReading, EachDifficultyStartsAtItsOwnTempo)
{
    const Converted converted = convertFaithfully(
        {"#BPM 120\n#00111:01\n#00211:01\n", "", "#BPM 180\n#00111:01\n#00303:F0\n#00311:01\n"});
    ASSERT_FALSE(converted.result.stopped);
    const float headerTempo = converted.file.header.bpm.get();
    EXPECT_EQ(headerTempo, 180.0f); // the last chart's, as without the switch
    expectNotes(test::TimeNotes(converted.file.packages[EX], headerTempo), {{2.0, 2, 1}, {4.0, 2, 1}});
    expectNotes(test::TimeNotes(converted.file.packages[HX], headerTempo), {{4.0 / 3, 2, 1}, {4.0, 2, 1}});
    // Durations to the start of the last measure, plus 3 seconds.
    EXPECT_EQ(converted.file.header.durationSeconds[EX].get(), 4 + 3);
    EXPECT_EQ(converted.file.header.durationSeconds[HX].get(), 4 + 3);
}

TEST(FaithfulReading, DurationsCountMeasureLengthsAndStops)
{
    // Measure 0 2 s, measure 1 1 s (half length), a 2-second stop, measures 2
    // and 3 2 s each: measure 4 starts at 9 s.
    const Converted converted = convertFaithfully(
        {"#BPM 120\n#00102:0.5\n#STOP01 192\n#00209:01\n#00411:01\n", "", ""});
    ASSERT_FALSE(converted.result.stopped);
    EXPECT_EQ(converted.file.header.durationSeconds[EX].get(), 9 + 3);
    expectNotes(test::TimeNotes(converted.file.packages[EX], converted.file.header.bpm.get()), {{9.0, 2, 1}});
}

TEST(FaithfulReading, MeasuresTooFineForTheGridBecomeSeveralOjnMeasures)
{
    // At 150 BPM a step of 1/512 of a measure of 16 is 50 ms, three steps of
    // it half a 1/192. The stop of 2 beats (0.8 s) at 301/512 is exact in
    // four parts of 4/4, and the measures after them move on by 3.
    std::string keys(2 * 512, '0'), stops(2 * 512, '0');
    keys.replace(2 * 3, 2, "01");
    keys.replace(2 * 302, 2, "02");
    stops.replace(2 * 301, 2, "01");
    const Converted converted = convertFaithfully({"#BPM 150\n#STOP01 96\n#00102:16\n#00111:" + keys + "\n#00109:"
                                                       + stops + "\n#00112:" + slots(512, 511, "01")
                                                       + "\n#00211:01\n",
                                                   "", ""});
    ASSERT_FALSE(converted.result.stopped);
    expectNotes(test::TimeNotes(converted.file.packages[EX], converted.file.header.bpm.get()),
                {{1.75, 2, 1}, {17.5, 2, 2}, {27.95, 3, 1}, {28.0, 2, 1}});
    EXPECT_TRUE(contains(converted.log,
                         "  Information: 1 measures were split into 4 OJN measures so that their objects land within 1 ms."));
    EXPECT_FALSE(contains(converted.log, "  Information: 1 objects were moved to the nearest 1/192 of their measure."));
    EXPECT_EQ(converted.file.header.lastMeasure[EX].get(), 2 + 3);
    EXPECT_EQ(converted.file.header.durationSeconds[EX].get(), 28 + 3); // the playing time stays
    std::vector<std::int32_t> lengthMeasures;
    for (const OjnPackage& package : converted.file.packages[EX])
        if (package.channel == ojn_channel::MeasureLength) {
            lengthMeasures.push_back(package.measure);
            EXPECT_EQ(package.tempoAt(0), 4.0f);
        }
    EXPECT_EQ(lengthMeasures, (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST(FaithfulReading, MeasureSplitsStopAtTheOjnMeasureLimit)
{
    // 20 measures of 256 s with objects at every 1/193 would need 1024 parts
    // each to place every object within 1 ms.
    std::string chart = "#BPM 0.9375\n";
    for (int m = 0; m < 20; ++m) {
        std::string even(2 * 193, '0'), odd(2 * 193, '0');
        for (int j = 0; j < 193; ++j)
            (j % 2 ? odd : even).replace(2 * static_cast<std::size_t>(j), 2, "01");
        const std::string measure = (m < 10 ? "#00" : "#0") + std::to_string(m);
        chart += measure + "11:" + even + "\n" + measure + "12:" + odd + "\n";
    }
    const Converted converted = convertFaithfully({chart, "", ""});
    ASSERT_FALSE(converted.result.stopped);
    const auto warning = std::find_if(converted.log.begin(), converted.log.end(), [](const std::string& line) {
        return line.starts_with("  Warning: ")
            && line.ends_with(" objects land more than 1 ms off their time: an OJN chart holds 10000 measures at most.");
    });
    EXPECT_NE(warning, converted.log.end());
    EXPECT_TRUE(contains(converted.log, "  Information: There were 1 warnings/errors."));
    EXPECT_LT(converted.file.header.lastMeasure[EX].get(), OjnMeasureLimit);
    for (const OjnPackage& package : converted.file.packages[EX])
        EXPECT_LT(package.measure, OjnMeasureLimit);
}

TEST(FaithfulReading, LogLinesCarryTheirSeverityAndLineNumber)
{
    const Converted converted = convertFaithfully(
        {"#BPM 120\n#RANDOM 2\n#IF 1\n#00111:01\n#ENDIF\n#001SC:01\n#00104:01\n#00111:01\n", "", ""});
    ASSERT_FALSE(converted.result.stopped);
    const LogLine expected[] = {
        LogLine::information("#RANDOM at line 2 took 1 of 2.", 2, LineNumberPlace::NotShown),
        LogLine::error("Unknown channel", 6),
        LogLine::warning("Background animations aren't supported by O2Jam.", 7, LineNumberPlace::LineColon),
        LogLine::warning("A note at the time of another note on its lane was dropped", 8),
        LogLine::information("There were 3 warnings/errors."),
    };
    for (const LogLine& line : expected)
        EXPECT_NE(std::find(converted.entries.begin(), converted.entries.end(), line), converted.entries.end())
            << "missing: " << FormatLogLine(line);
}

// Keys that the key map sends to no lane (keys 6 and 7 and every key of
// player 2 under "Default") still sound: each note's sample in the
// background at its time, a long note's at its start alone.
TEST(FaithfulReading, KeysWithoutALaneSoundInTheBackground)
{
    const std::string chart = "#BPM 120\n#LNOBJ ZZ\n"
                              "#00111:01\n"         // line 3: lane 2 at 2 s
                              "#00116:0002\n"       // line 4: key 6 at 3 s
                              "#00117:03\n"         // line 5: key 7 at 2 s
                              "#00156:04000500\n"   // line 6: a long note of key 6 from 2 s to 3 s
                              "#00121:0006\n"       // line 7: player 2's key 1 at 3 s
                              "#00126:07ZZ\n"       // line 8: an #LNOBJ long note of player 2's key 6
                              "#00101:08\n";        // line 9: the background at 2 s
    const Converted faithful = convertFaithfully({chart, "", ""});
    ASSERT_FALSE(faithful.result.stopped) << faithful.result.stopMessage;
    // Each line of measure 1 a background channel of its own, in line order.
    expectNotes(test::TimeNotes(faithful.file.packages[EX], faithful.file.header.bpm.get()),
                {{2.0, 2, 1}, {2.0, 10, 3}, {2.0, 11, 4}, {2.0, 13, 7}, {2.0, 14, 8}, {3.0, 9, 2}, {3.0, 12, 6}});
    EXPECT_EQ(faithful.file.header.noteCount[EX].get(), 1);
    EXPECT_EQ(faithful.file.header.eventCount[EX].get(), 7);
    // The reading's closing lines: nothing of it is ignored any more.
    const auto closing = std::find(faithful.log.begin(), faithful.log.end(), "  Information: There were 0 warnings/errors.");
    ASSERT_NE(closing, faithful.log.end());
    EXPECT_EQ(*std::prev(closing), "  Information: 5 notes of keys without a lane play as background sounds.");

    // The specified reading drops them, as it always did.
    const Converted specified = convertCharts({chart, "", ""}, false);
    ASSERT_FALSE(specified.result.stopped) << specified.result.stopMessage;
    for (const TimedNote& note : test::TimeNotes(specified.file.packages[EX], specified.file.header.bpm.get()))
        EXPECT_TRUE(note.sample == 1 || note.sample == 8) << note.sample;
    for (const std::string& line : specified.log)
        EXPECT_EQ(line.find("without a lane"), std::string::npos) << line;
    EXPECT_TRUE(std::any_of(specified.log.begin(), specified.log.end(), [](const std::string& line) {
        return line.find("measures were ignored due to key mappings") != std::string::npos;
    }));
}

// A chart without #BPM plays at 130 as BMS players assume; the specified
// reading still stops at it. A #BPM of 0 stops both.
TEST(FaithfulReading, ChartWithoutBpmPlaysAt130)
{
    const std::string chart = "#TITLE No tempo\n#00111:01\n#00211:01\n";
    const Converted faithful = convertFaithfully({chart, "", ""});
    ASSERT_FALSE(faithful.result.stopped) << faithful.result.stopMessage;
    EXPECT_EQ(faithful.file.header.bpm.get(), 130.0f);
    // At 130 BPM a measure lasts 24/13 s.
    expectNotes(test::TimeNotes(faithful.file.packages[EX], faithful.file.header.bpm.get()),
                {{24.0 / 13, 2, 1}, {48.0 / 13, 2, 1}});
    EXPECT_TRUE(contains(faithful.log, "  Warning: The chart has no #BPM; it plays at 130."));
    EXPECT_TRUE(contains(faithful.log, "  Information: There were 1 warnings/errors."));

    const std::string noTempo = "The chart has no base tempo: a \"#BPM \" line is missing or 0.";
    const Converted specified = convertCharts({chart, "", ""}, false);
    EXPECT_TRUE(specified.result.stopped);
    EXPECT_EQ(specified.result.stopMessage, noTempo);
    for (const bool reading : {true, false}) {
        const Converted zero = convertCharts({"#BPM 0\n#00111:01\n", "", ""}, reading);
        EXPECT_TRUE(zero.result.stopped) << reading;
        EXPECT_EQ(zero.result.stopMessage, noTempo) << reading;
    }
}

TEST(FaithfulReading, ChartWhosePlayingTimeDoesNotFitStops)
{
    const Converted converted = convertFaithfully({"#BPM 1e-30\n#09911:01\n", "", ""});
    EXPECT_TRUE(converted.result.stopped);
    EXPECT_EQ(converted.result.stopMessage, "The chart's playing time is out of range: check its \"#BPM\" values.");
}

} // namespace
} // namespace tarnwell
