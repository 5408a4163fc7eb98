// The timing model of the chart picture, on OJN packages written by hand.
#include "ChartFixture.h"

#include "chartview/ChartDocument.h"
#include "chartview/ChartTiming.h"
#include "formats/OjnReader.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

using test::Cell;
using test::handMadeChart;
using test::notes;
using test::values;

// Packages as the reader hands them over.
std::vector<OjnPackage> read(const std::vector<test::Package>& packages)
{
    std::vector<std::uint8_t> body;
    for (const auto& p : packages)
        test::append(body, p);
    return ReadNotePackages(body);
}

// Holds the lanes' samples and sample 1000, not sample 9.
const SampleNumbers Container = std::set<int>{0, 1, 2, 3, 4, 5, 6, 1000};

TEST(ChartTiming, NotesLongNotesMeasuresAndTempoInSeconds)
{
    const ChartTiming timing = TimeChart(read(handMadeChart()), 120.0, Container);
    ASSERT_EQ(timing.notes.size(), 16u);
    for (int lane = 0; lane < 7; ++lane) {
        const TimedNote& note = timing.notes[static_cast<std::size_t>(lane)];
        EXPECT_EQ(note.lane, lane);
        EXPECT_DOUBLE_EQ(note.start, 0.25 * lane);
        EXPECT_FALSE(note.longNote);
        EXPECT_EQ(note.sample, lane);
        const TimedNote& longNote = timing.notes[static_cast<std::size_t>(7 + lane)];
        EXPECT_EQ(longNote.lane, lane);
        EXPECT_TRUE(longNote.longNote);
        EXPECT_DOUBLE_EQ(longNote.start, 2.0);
        EXPECT_DOUBLE_EQ(longNote.end, 2.75);
        EXPECT_FALSE(longNote.sampleMissing);
    }
    EXPECT_EQ(timing.notes[14].lane, 3);
    EXPECT_DOUBLE_EQ(timing.notes[14].start, 5.0);
    EXPECT_EQ(timing.notes[14].sample, 9);
    EXPECT_TRUE(timing.notes[14].sampleMissing);
    EXPECT_EQ(timing.notes[15].lane, 5);
    EXPECT_DOUBLE_EQ(timing.notes[15].start, 5.5);
    EXPECT_EQ(timing.notes[15].sample, 1000);
    EXPECT_FALSE(timing.notes[15].sampleMissing);
    EXPECT_EQ(timing.missingSampleNotes, 1);

    ASSERT_EQ(timing.measures.size(), 5u);
    const double measureStarts[] = {0.0, 2.0, 3.5, 5.0, 6.0};
    for (std::size_t m = 0; m < 5; ++m) {
        EXPECT_EQ(timing.measures[m].measure, static_cast<int>(m));
        EXPECT_DOUBLE_EQ(timing.measures[m].seconds, measureStarts[m]);
    }
    EXPECT_DOUBLE_EQ(timing.endSeconds, 6.0);
    ASSERT_EQ(timing.tempoChanges.size(), 1u);
    EXPECT_EQ(timing.tempoChanges[0].measure, 2);
    EXPECT_DOUBLE_EQ(timing.tempoChanges[0].seconds, 4.5);
    EXPECT_DOUBLE_EQ(timing.tempoChanges[0].value, 240.0);
    ASSERT_EQ(timing.measureLengths.size(), 1u);
    EXPECT_EQ(timing.measureLengths[0].measure, 1);
    EXPECT_DOUBLE_EQ(timing.measureLengths[0].seconds, 2.0);
    EXPECT_DOUBLE_EQ(timing.measureLengths[0].value, 0.75);
}

TEST(ChartTiming, UnknownContainerMarksNoNoteMissing)
{
    const ChartTiming timing = TimeChart(read(handMadeChart()), 120.0, std::nullopt);
    EXPECT_EQ(timing.missingSampleNotes, 0);
}

struct PairingCase {
    const char* name;
    std::vector<std::pair<std::size_t, Cell>> cells; // lane 1, measure 0, 8 cells (0.25 s each at 120 BPM)
    std::vector<std::pair<double, double>> notes;    // start, end
    int lone;
};

class LongNotePairing : public testing::TestWithParam<PairingCase> {};

TEST_P(LongNotePairing, StartAndTheNextEndOfTheLane)
{
    const ChartTiming timing = TimeChart(read({notes(0, 3, 8, GetParam().cells)}), 120.0, std::nullopt);
    std::vector<std::pair<double, double>> seen;
    for (const TimedNote& note : timing.notes)
        seen.emplace_back(note.start, note.end);
    EXPECT_EQ(seen, GetParam().notes);
    EXPECT_EQ(timing.loneLongNoteCells, GetParam().lone);
}

INSTANTIATE_TEST_SUITE_P(, LongNotePairing, testing::Values(
    PairingCase{"Pair", {{1, {1, 2}}, {5, {1, 3}}}, {{0.25, 1.25}}, 0},
    PairingCase{"NormalNoteInside", {{1, {1, 2}}, {3, {2}}, {5, {1, 3}}}, {{0.25, 1.25}, {0.75, 0.75}}, 0},
    PairingCase{"LoneEndDropped", {{1, {1, 3}}, {2, {2}}}, {{0.5, 0.5}}, 1},
    PairingCase{"SecondStartLeavesTheFirstAlone", {{0, {1, 2}}, {2, {1, 2}}, {4, {1, 3}}}, {{0.5, 1.0}}, 1},
    PairingCase{"UnfinishedStartDropped", {{6, {1, 2}}}, {}, 1},
    PairingCase{"SecondBankLongNote", {{1, {1, 6}}, {5, {1, 7}}}, {{0.25, 1.25}}, 0}),
    test::CaseName());

TEST(ChartTiming, OddValuesAndMeasuresAreLeftOut)
{
    // A start tempo of 0 would stop time: 120 is used; a zero or negative
    // change and packages of impossible measures are left out.
    const ChartTiming timing = TimeChart(read({values(0, 1, 2, {{1, -5.0f}}), values(0, 0, 1, {{0, 0.0f}}),
                                               notes(-1, 2, 1, {{0, {1}}}), notes(ChartMeasureLimit, 2, 1, {{0, {1}}}),
                                               notes(1, 2, 1, {{0, {1}}})}),
                                         0.0, std::nullopt);
    EXPECT_DOUBLE_EQ(timing.startTempo, 120.0);
    EXPECT_TRUE(timing.tempoChanges.empty());
    EXPECT_TRUE(timing.measureLengths.empty());
    ASSERT_EQ(timing.notes.size(), 1u);
    EXPECT_DOUBLE_EQ(timing.notes[0].start, 2.0);
    EXPECT_DOUBLE_EQ(timing.endSeconds, 4.0);
}

// Packages that place nothing on the picture (empty cells, background
// notes) still make the chart as long as their measure; packages of
// impossible measures do not. Read into memory (TimeChart) or in place from
// the note section's bytes (TimeNoteSection, what the picture of a file
// uses), the timing is the same.
struct ChartLengthCase {
    const char* name;
    std::vector<test::Package> packages;
    double endSeconds; // at 120 BPM a 4/4 measure lasts 2 s
    std::size_t notes;
    friend void PrintTo(const ChartLengthCase& c, std::ostream* out) { *out << c.name; }
};

class ChartLength : public testing::TestWithParam<ChartLengthCase> {};

TEST_P(ChartLength, PlacedByEveryPackageOfADrawnMeasure)
{
    const ChartLengthCase& c = GetParam();
    std::vector<std::uint8_t> section;
    for (const auto& p : c.packages)
        test::append(section, p);
    const ChartTiming inMemory = TimeChart(read(c.packages), 120.0, std::nullopt);
    const ChartTiming inPlace = TimeNoteSection(section, 120.0, std::nullopt);
    for (const ChartTiming* timing : {&inMemory, &inPlace}) {
        EXPECT_DOUBLE_EQ(timing->endSeconds, c.endSeconds);
        EXPECT_EQ(timing->measures.size(), static_cast<std::size_t>(c.endSeconds / 2) + 1);
        EXPECT_EQ(timing->notes.size(), c.notes);
    }
}

INSTANTIATE_TEST_SUITE_P(, ChartLength, testing::Values(
    ChartLengthCase{"EmptyLanePackageLast", {notes(0, 2, 4, {{0, {1}}}), notes(3, 4, 4, {})}, 8.0, 1},
    ChartLengthCase{"BackgroundNotesLast", {notes(5, 9, 2, {{0, {1}}, {1, {2}}}), notes(0, 2, 4, {{0, {1}}})}, 12.0, 1},
    ChartLengthCase{"ZeroTempoCellsLast", {notes(1, 2, 1, {{0, {1}}}), values(4, 1, 2, {}), notes(2, 12, 0, {})}, 10.0, 1},
    ChartLengthCase{"ImpossibleMeasuresLeftOut",
                    {notes(1, 3, 1, {{0, {2}}}), notes(-2, 4, 1, {}), notes(ChartMeasureLimit, 9, 1, {{0, {1}}}),
                     notes(ChartMeasureLimit + 5, 2, 1, {{0, {1}}})}, 4.0, 1}),
    test::CaseName());

TEST(ChartTiming, TempoChangesAtOnePlaceKeepTheLast)
{
    const ChartTiming timing = TimeChart(
        read({values(0, 1, 1, {{0, 60.0f}}), values(0, 1, 1, {{0, 240.0f}}), notes(1, 2, 1, {{0, {1}}})}), 120.0,
        std::nullopt);
    ASSERT_EQ(timing.notes.size(), 1u);
    EXPECT_DOUBLE_EQ(timing.notes[0].start, 1.0); // 4 beats at 240
}

// A damaged difficulty of millions of cells is read up to the measure where
// its tempo, length and lane cells pass the picture's limit (here lowered to
// 10); background cells do not count. The document's notice says so.
TEST(ChartTiming, APictureReadsUpToItsCellLimit)
{
    const std::vector<test::Package> chart{
        notes(0, 2, 8, {{0, {1}}, {1, {1}}, {2, {1}}, {3, {1}}, {4, {1}}, {5, {1}}}),
        notes(0, 9, 192, [] {
            std::vector<std::pair<std::size_t, Cell>> all;
            for (std::size_t c = 0; c < 192; ++c)
                all.push_back({c, {1}});
            return all;
        }()),
        values(1, 1, 4, {{0, 100.0f}, {1, 110.0f}, {2, 120.0f}, {3, 130.0f}}),
        notes(2, 3, 4, {{0, {2}}}),
    };
    const ChartTiming whole = TimeChart(read(chart), 120.0, std::nullopt);
    EXPECT_EQ(whole.cutBefore, std::nullopt);
    EXPECT_EQ(whole.notes.size(), 7u);

    const std::size_t limit = ChartPictureReadingLimits().cells;
    ChartPictureReadingLimits().cells = 10;
    const ChartTiming cut = TimeChart(read(chart), 120.0, std::nullopt);
    EXPECT_EQ(cut.cutBefore, 2);
    EXPECT_EQ(cut.notes.size(), 6u);
    EXPECT_EQ(cut.tempoChanges.size(), 4u);
    ASSERT_EQ(cut.measures.size(), 3u); // 0, 1 and where 1 ends
    EXPECT_DOUBLE_EQ(cut.endSeconds, cut.measures[2].seconds);

    test::TempDir dir;
    test::writeChart(dir / "o2ma1.ojn", 120.0f, {chart, {}, chart});
    const ChartDocument document = LoadChartDocument((dir / "o2ma1.ojn").string());
    ChartPictureReadingLimits().cells = limit;
    EXPECT_EQ(document.notice,
              "Samples not checked: \"o2ma1.ojm\" is not beside the chart. EX is drawn up to measure 2: with the "
              "measures after it, it holds more than 10 cells, more than a picture reads. HX is drawn up to measure 2: "
              "with the measures after it, it holds more than 10 cells, more than a picture reads.");
}

TEST(ChartDocument, ContainerNumbersBothBanks)
{
    test::TempDir dir;
    test::writeContainer(dir / "c.ojm", {{5, 0}, {5, 998}, {0, 0}, {0, 4}});
    EXPECT_EQ(ContainerSampleNumbers((dir / "c.ojm").string()), (std::set<int>{0, 998, 1000, 1004}));
}

TEST(ChartDocument, ContainerBesideTheChartIsFoundByItsHeaderName)
{
    test::TempDir dir;
    test::writeChart(dir / "o2ma1.ojn", 120.0f, {handMadeChart(), {}, {}}, "o2ma1.ojm");
    // Letter case differs, as on a disk copied from Windows.
    test::writeContainer(dir / "O2MA1.OJM", {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {0, 0}});
    const ChartDocument found = LoadChartDocument((dir / "o2ma1.ojn").string());
    EXPECT_EQ(found.notice, "");
    EXPECT_EQ(found.title, "Hand-made");
    EXPECT_EQ(found.levels, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(found.difficulties[0].missingSampleNotes, 1);

    std::filesystem::remove(dir / "O2MA1.OJM");
    const ChartDocument alone = LoadChartDocument((dir / "o2ma1.ojn").string());
    EXPECT_EQ(alone.notice, "Samples not checked: \"o2ma1.ojm\" is not beside the chart.");
    EXPECT_EQ(alone.difficulties[0].missingSampleNotes, 0);

    test::writeFile(dir / "o2ma1.ojm", {'M', '3'});
    const ChartDocument broken = LoadChartDocument((dir / "o2ma1.ojn").string());
    EXPECT_TRUE(broken.notice.starts_with("Samples not checked: ")) << broken.notice;
    EXPECT_EQ(broken.difficulties[0].missingSampleNotes, 0);
}

} // namespace
} // namespace tarnwell
