// The OJN layout of the chart model: where every note lands, which samples
// the section plays, the sample bank written into the note types, and
// measures split so that every object lands within 1 ms of its time.
#include "formats/OjnLayout.h"
#include "chart/ChartTempoMap.h"
#include "formats/OjnChart.h"
#include "formats/OjnReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

namespace tarnwell {
namespace {

ChartNote note(std::int32_t measure, std::uint32_t num, std::uint32_t den, std::optional<ChartLane> lane,
               std::uint16_t sample, std::int64_t line)
{
    ChartNote n;
    n.position = ChartPosition::Reduced(measure, num, den);
    n.lane = lane;
    n.sample = sample;
    n.line = n.endLine = line;
    return n;
}

KeyMap defaultKeys()
{
    KeyMap keys;
    keys.applyPreset(0); // player 1's keys 1-5 on lanes 2-6, 8 and 9 on 7 and 8
    return keys;
}

// A note written into a section: (measure, channel, fraction as a double) ->
// (sample value, note type).
using Written = std::map<std::tuple<std::int32_t, std::uint16_t, double>, std::pair<int, int>>;

Written writtenNotes(const NotePackageStream& section)
{
    Written notes;
    for (const OjnPackage& package : ReadNotePackages(section)) {
        if (ojn_channel::HoldsFloats(package.channel))
            continue;
        for (std::size_t c = 0; c < package.cells.size(); ++c)
            if (package.sampleAt(c) != 0)
                notes[{package.measure, package.channel, double(c) / double(package.cells.size())}] = {
                    package.sampleAt(c), package.noteTypeAt(c)};
    }
    return notes;
}

TEST(OjnLayout, ChartOfElevenHundredMeasuresPutsEveryNoteWhereItBelongs)
{
    // Measures 5 and 1029 (5 + 1024) and 70 and 1094 hold notes at the same
    // fraction on the same lane: none may hide another.
    Chart chart;
    chart.startTempo = 120.0;
    chart.lastMeasure = 1099;
    std::int64_t line = 1;
    for (std::int32_t m = 0; m < 1100; ++m) {
        chart.notes.push_back(note(m, 1, 4, ChartLane{1, 0}, static_cast<std::uint16_t>(1 + m % 1000), line++));
        if (m % 3 == 0)
            chart.notes.push_back(note(m, 2, 3, std::nullopt, 7, line++));
    }
    const OjnNoteLayout layout = LayOutOjnNotes(chart, defaultKeys());
    EXPECT_TRUE(layout.clashLines.empty());
    NotePackageStream section;
    layout.write(section);
    const Written notes = writtenNotes(section);
    for (std::int32_t m = 0; m < 1100; ++m) {
        SCOPED_TRACE("measure " + std::to_string(m));
        const auto key = notes.find({m, ojn_channel::FirstLane, 0.25});
        ASSERT_NE(key, notes.end());
        EXPECT_EQ(key->second.first, 1 + m % 1000);
        if (m % 3 == 0) {
            EXPECT_TRUE(notes.count({m, ojn_channel::FirstBackground, 2.0 / 3.0}));
        }
    }
    EXPECT_EQ(layout.noteCount, 1100);
    EXPECT_EQ(notes.size(), 1100u + 367u);
}

TEST(OjnLayout, SampleUsesComeInTimeOrderAndTheBankBitKeepsLongNoteTypes)
{
    Chart chart;
    chart.startTempo = 150.0;
    chart.lastMeasure = 1;
    chart.notes.push_back(note(1, 1, 2, std::nullopt, 7, 3)); // background at 1 1/2
    ChartNote longNote = note(1, 1, 4, ChartLane{1, 2}, 3, 4);  // lane 4 from 1 1/4 to 1 3/4
    longNote.end = ChartPosition::Reduced(1, 3, 4);
    longNote.endLine = 4;
    chart.notes.push_back(longNote);
    chart.notes.push_back(note(0, 0, 1, ChartLane{1, 0}, 5, 5)); // lane 2 at 0
    chart.notes.push_back(note(0, 1, 2, ChartLane{1, 5}, 9, 6)); // key 6: no lane, a background sound
    chart.notes.push_back(note(0, 1, 2, ChartLane{1, 1}, 2, 7)); // lane 3: no sample

    const OjnNoteLayout layout = LayOutOjnNotes(chart, defaultKeys());
    const std::vector<OjnSampleUse> uses = layout.sampleUses();
    const std::vector<std::pair<int, bool>> expected = {{5, true}, {9, false}, {2, true},
                                                        {3, true}, {7, false}, {3, true}};
    ASSERT_EQ(uses.size(), expected.size());
    for (std::size_t i = 0; i < uses.size(); ++i) {
        EXPECT_EQ(uses[i].code, expected[i].first) << i;
        EXPECT_EQ(uses[i].playable, expected[i].second) << i;
    }

    OjnSampleBankPlan plan;
    plan.codes[5] = {1, false};
    plan.codes[7] = {1, true};
    plan.codes[3] = {2, true}; // a long note in the second bank
    plan.codes[9] = {3, true};
    plan.silentValue = 999;    // code 2 has no sample
    NotePackageStream section;
    layout.write(section, &plan);
    const Written notes = writtenNotes(section);
    const Written want = {
        {{0, 2, 0.0}, {1, 0}},  {{0, 3, 0.5}, {999, 0}}, {{1, 4, 0.25}, {2, 6}},
        {{1, 4, 0.75}, {2, 7}}, {{1, 9, 0.5}, {1, 4}},  {{0, 9, 0.5}, {3, 4}},
    };
    EXPECT_EQ(notes, want);
    const OjnPackage start = ReadNotePackages(section).front();
    EXPECT_EQ(start.channel, ojn_channel::Tempo);
    EXPECT_EQ(start.tempoAt(0), 150.0f);
    EXPECT_EQ(layout.unlanedNotes, 1);
}

TEST(OjnLayout, NotesAtOneTimeOnOneLaneKeepTheFirst)
{
    // Half-Half sends key 4 of both players to lane 5.
    KeyMap keys;
    keys.applyPreset(6);
    Chart chart;
    chart.startTempo = 120.0;
    chart.notes.push_back(note(0, 1, 2, ChartLane{1, 3}, 1, 2));
    ChartNote longNote = note(0, 1, 2, ChartLane{2, 3}, 2, 3); // its start clashes: its end stays as a normal note
    longNote.end = ChartPosition::Reduced(0, 3, 4);
    longNote.endLine = 4;
    chart.notes.push_back(longNote);
    ChartNote marked = note(0, 1, 2, ChartLane{2, 3}, 3, 5); // an #LNOBJ end goes with its start
    marked.end = ChartPosition::Reduced(0, 7, 8);
    marked.endIsMark = true;
    chart.notes.push_back(marked);

    const OjnNoteLayout layout = LayOutOjnNotes(chart, keys);
    ASSERT_EQ(layout.clashLines.size(), 2u);
    EXPECT_EQ(layout.clashLines[0].lineNumber, 3);
    EXPECT_EQ(layout.clashLines[1].lineNumber, 5);
    ASSERT_EQ(layout.unendedLines.size(), 1u);
    EXPECT_EQ(layout.unendedLines[0].lineNumber, 4);
    NotePackageStream section;
    layout.write(section);
    const Written want = {{{0, 5, 0.5}, {1, 0}}, {{0, 5, 0.75}, {2, 0}}};
    EXPECT_EQ(writtenNotes(section), want);
    EXPECT_EQ(layout.noteCount, 2);
}

// A section read back as a reader reads it: the chart model of its packages
// and its tempo map.
struct ReadBack {
    Chart chart;
    std::int32_t highestPackageMeasure = 0;
    std::size_t largestPackage = 0;
};

ReadBack readBack(const OjnNoteLayout& layout, double startTempo)
{
    NotePackageStream section;
    layout.write(section);
    const std::vector<OjnPackage> packages = ReadNotePackages(section);
    ReadBack back;
    back.chart = ReadOjnChart(packages, static_cast<float>(startTempo), OjnMeasureLimit).chart;
    for (const OjnPackage& package : packages) {
        back.highestPackageMeasure = std::max(back.highestPackageMeasure, package.measure);
        back.largestPackage = std::max(back.largestPackage, package.cells.size());
    }
    return back;
}

// How far each note start and end of `chart` (every one with a sample of
// its own) lands in `back` from its time in the chart, by sample: the
// largest distance in seconds, and the count of those more than 1 ms off.
struct Offsets {
    double largest = 0.0;
    std::int64_t off = 0;
    std::int64_t missing = 0;
};

Offsets timeAgainst(const Chart& chart, const ReadBack& back)
{
    const ChartTempoMap bms(chart), ojn(back.chart);
    std::map<int, double> written; // sample -> seconds; an end's sample is its start's + 10000
    for (const ChartNote& note : back.chart.notes) {
        written[note.sample] = ojn.secondsAt(note.position);
        if (note.end)
            written[note.sample + 10000] = ojn.secondsAt(*note.end);
    }
    Offsets offsets;
    const auto compare = [&](int sample, const ChartPosition& at) {
        const auto found = written.find(sample);
        if (found == written.end()) {
            ++offsets.missing;
            return;
        }
        const double distance = std::abs(found->second - bms.secondsAt(at));
        offsets.largest = std::max(offsets.largest, distance);
        offsets.off += distance > 0.001 ? 1 : 0;
    };
    for (const ChartNote& note : chart.notes) {
        compare(note.sample, note.position);
        if (note.end)
            compare(note.sample + 10000, *note.end);
    }
    return offsets;
}

// A measure of `length` whose objects stand at every 1/steps, with a stop
// and a tempo change inside it, between two measures of 4/4.
struct FineMeasureCase {
    const char* name;
    double length;
    std::uint32_t steps;
    double tempo;
    std::uint32_t stopAt, tempoChangeAt; // in steps
    std::uint32_t parts;                 // the OJN measures it becomes
};

TEST(OjnLayout, MeasuresThatTheGridCannotTimeAreSplitUntilEveryObjectIsWithinOneMillisecond)
{
    const FineMeasureCase cases[] = {
        // 1/512 of 64 beats is 1/8 beat: 4 parts of 16 beats hold it on 128 cells.
        {"length 16 at 1/512", 16.0, 512, 150.0, 301, 77, 4},
        {"length 7.25 at 1/464 (1/16 beat)", 7.25, 464, 150.0, 200, 31, 4},
        {"length 7.25 at 1/512", 7.25, 512, 150.0, 255, 7, 4},
        // 1/193 fits no part: parts are halved until the nearest 1/192 is
        // near enough, and the 1/192 before the stop, where it and the object
        // at its place are written, too.
        {"length 1 at 1/193, 60 BPM", 1.0, 193, 60.0, 50, 151, 32},
        // Each 1/193 lies within 0.6 ms of a 1/192 of this 0.2 s measure.
        {"length 1/8 at 1/193, 150 BPM: within 1 ms on 192 cells", 0.125, 193, 150.0, 50, 151, 1},
    };
    for (const FineMeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Chart chart;
        chart.startTempo = c.tempo;
        chart.lastMeasure = 2;
        chart.measureLengths[1] = c.length;
        int sample = 1;
        std::int64_t line = 1;
        chart.notes.push_back(note(0, 1, 2, ChartLane{1, 0}, static_cast<std::uint16_t>(sample++), line++));
        // Lanes 2 to 7 and the background take the steps in turn; lane 8 holds
        // a long note from the third step into the next measure.
        constexpr int keys[] = {0, 1, 2, 3, 4, 7};
        for (std::uint32_t j = 0; j < c.steps; ++j) {
            const std::optional<ChartLane> lane =
                j % 7 == 6 ? std::nullopt : std::optional<ChartLane>(ChartLane{1, keys[j % 7]});
            chart.notes.push_back(note(1, j, c.steps, lane, static_cast<std::uint16_t>(sample++), line++));
        }
        ChartNote held = note(1, 3, c.steps, ChartLane{1, 8}, static_cast<std::uint16_t>(sample++), line);
        held.end = ChartPosition::Reduced(2, 1, 3);
        held.endLine = line++;
        chart.notes.push_back(held);
        chart.notes.push_back(note(2, 1, 2, ChartLane{1, 0}, static_cast<std::uint16_t>(sample++), line++));
        chart.stops.push_back({ChartPosition::Reduced(1, c.stopAt, c.steps), 96.0, line++});
        chart.tempoChanges.push_back({ChartPosition::Reduced(1, c.tempoChangeAt, c.steps), 180.0, line++});

        const OjnNoteLayout layout = LayOutOjnNotes(chart, defaultKeys());
        EXPECT_EQ(layout.offObjects, 0);
        EXPECT_EQ(layout.splitMeasures, c.parts > 1 ? 1 : 0);
        EXPECT_EQ(layout.splitParts, c.parts > 1 ? static_cast<std::int32_t>(c.parts) : 0);
        EXPECT_EQ(layout.lastMeasure, 1 + static_cast<std::int32_t>(c.parts));
        EXPECT_TRUE(layout.clashLines.empty());
        const ReadBack back = readBack(layout, chart.startTempo);
        EXPECT_LE(back.largestPackage, MaxPlayableCellCount);
        // Each part carries its length; together they make the measure.
        double parts = 0.0;
        for (std::int32_t m = 1; m <= static_cast<std::int32_t>(c.parts); ++m) {
            EXPECT_EQ(back.chart.measureLength(m), c.length / c.parts) << "OJN measure " << m;
            parts += back.chart.measureLength(m);
        }
        EXPECT_EQ(parts, c.length);
        const Offsets offsets = timeAgainst(chart, back);
        EXPECT_EQ(offsets.missing, 0);
        EXPECT_EQ(offsets.off, 0);
        EXPECT_LE(offsets.largest, 0.001);
        if (c.steps / std::gcd(c.steps, c.parts) <= MaxPlayableCellCount) {
            EXPECT_LT(offsets.largest, 1e-5) << "parts that hold every step place it exactly";
        }
    }
}

TEST(OjnLayout, SplitsStopBeforeTheOjnMeasureLimitAndCountWhatIsStillOff)
{
    // 20 measures of 256 s with an object at every 1/193: some object lies
    // 0.66 s / parts from the nearest 1/192 of its part, so each measure
    // would need 1024 parts, 20,480 measures in all.
    Chart chart;
    chart.startTempo = 0.9375;
    chart.lastMeasure = 19;
    int sample = 1;
    for (std::int32_t m = 0; m < 20; ++m)
        for (std::uint32_t j = 0; j < 193; ++j, ++sample)
            chart.notes.push_back(note(m, j, 193, ChartLane{1, sample % 5}, static_cast<std::uint16_t>(sample), sample));

    const OjnNoteLayout layout = LayOutOjnNotes(chart, defaultKeys());
    const ReadBack back = readBack(layout, chart.startTempo);
    EXPECT_LT(back.highestPackageMeasure, OjnMeasureLimit);
    EXPECT_LT(layout.lastMeasure, OjnMeasureLimit);
    EXPECT_EQ(layout.lastMeasure, 19 + layout.splitParts - layout.splitMeasures);
    EXPECT_EQ(layout.splitMeasures, 20);
    EXPECT_TRUE(layout.measureLimitReached);
    const Offsets offsets = timeAgainst(chart, back);
    EXPECT_EQ(offsets.missing, 0);
    EXPECT_GT(offsets.off, 0);
    EXPECT_EQ(layout.offObjects, offsets.off);
    // Every measure got 256 parts at least: no object is more than 2.6 ms off.
    EXPECT_LT(offsets.largest, 0.0026);
}

} // namespace
} // namespace tarnwell
