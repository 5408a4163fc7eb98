// The OJN layout of the chart model: where every note lands, which samples
// the section plays, and the sample bank written into the note types.
#include "formats/OjnLayout.h"
#include "formats/OjnReader.h"

#include <gtest/gtest.h>

#include <map>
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

} // namespace
} // namespace tarnwell
