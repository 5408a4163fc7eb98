// The chart picture read back pixel by pixel where a hand-made chart's notes,
// long notes, measure lines and tempo marks must be.
#include "ChartFixture.h"

#include "chartview/ChartPicture.h"

#include <QColor>
#include <QDir>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

namespace tarnwell {
namespace {

using test::Cell;
using test::handMadeChart;
using test::notes;
using test::values;
namespace colours = chartcolours;

class ChartPicture : public testing::Test {
protected:
    // The chart on disk with its container (the lanes' samples and sample
    // 1000, not sample 9), read back as the program does.
    ChartDocument load(const std::array<std::vector<test::Package>, 3>& difficulties)
    {
        test::writeChart(dir / "o2ma1.ojn", 120.0f, difficulties);
        test::writeContainer(dir / "o2ma1.ojm",
                                 {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {0, 0}});
        return LoadChartDocument((dir / "o2ma1.ojn").string());
    }

    // The colour at the middle of `lane` (of column 0) at `seconds`.
    static QColor at(const QImage& image, const ChartLayout& layout, int lane, double seconds, int column = 0)
    {
        return image.pixelColor(layout.laneRect(column, lane).center().x(), layout.y(seconds));
    }

    test::TempDir dir;
};

TEST_F(ChartPicture, NotesLongNotesMeasureLinesAndTempoMarksInEveryLane)
{
    const ChartDocument document = load({handMadeChart(), {}, {}});
    const ChartPictureOptions options{.pixelsPerSecond = 80, .difficulty = 0};
    const QImage image = DrawChartPicture(document, options);
    const ChartLayout layout = LayoutChart(document, options);
    ASSERT_EQ(image.size(), layout.size());
    EXPECT_DOUBLE_EQ(layout.pixelsPerSecond(), 80.0);
    EXPECT_EQ(layout.y(0) - layout.y(1), 80) << "time runs upwards";

    for (int lane = 0; lane < 7; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        const QColor note = colours::note(lane);
        EXPECT_EQ(at(image, layout, lane, 0.25 * lane), note);
        // Nothing an eighth of a second off the note, nothing in the other lanes.
        EXPECT_EQ(at(image, layout, lane, 0.25 * lane + 0.125), colours::Lane);
        for (int other = 0; other < 7; ++other) {
            // At 0 s the other lanes show measure 0's line.
            if (other != lane && lane > 0) {
                EXPECT_EQ(at(image, layout, other, 0.25 * lane), colours::Lane) << "other lane " << other;
            }
        }

        // The long note: head, body and tail.
        EXPECT_EQ(at(image, layout, lane, 2.0), note);
        EXPECT_EQ(at(image, layout, lane, 2.375), colours::longNoteBody(lane));
        EXPECT_EQ(at(image, layout, lane, 2.75), note);
        EXPECT_EQ(at(image, layout, lane, 2.75 + 0.1), colours::Lane);

        // Measure 2 starts at 3.5 s; the tempo changes at 4.5 s; measure
        // 1's length is marked at 2 s, beside the long note's head.
        EXPECT_EQ(at(image, layout, lane, 3.5), colours::MeasureLine);
        EXPECT_EQ(image.pixelColor(layout.laneRect(0, lane).center().x(), layout.y(3.5) + 2), colours::Lane);
        EXPECT_EQ(at(image, layout, lane, 4.5), colours::Tempo);
        EXPECT_EQ(image.pixelColor(layout.laneRect(0, lane).left() + 1, layout.y(2.0)), colours::MeasureLength);
    }
    EXPECT_NE(colours::note(0), colours::note(1));
    EXPECT_NE(colours::note(1), colours::note(3));
    EXPECT_EQ(colours::note(1), colours::note(5));
    EXPECT_EQ(colours::note(0), QColor(Qt::white));

    // The tempo and the length have their ticks in the marks column, measure
    // 3's line and every second its tick on the scale.
    const QRect marks = layout.marksRect(0);
    EXPECT_EQ(image.pixelColor(marks.left() + 2, layout.y(4.5)), colours::Tempo);
    EXPECT_EQ(image.pixelColor(marks.left() + 2, layout.y(2.0)), colours::MeasureLength);
    EXPECT_EQ(at(image, layout, 1, 5.0), colours::MeasureLine);
    for (int second = 0; second <= 6; ++second)
        EXPECT_EQ(image.pixelColor(layout.scaleRect().right() - 1, layout.y(second)), colours::Scale) << second;
    ASSERT_TRUE(QDir(QStringLiteral(TARNWELL_BINARY_DIR "/screenshots")).mkpath(QStringLiteral(".")));
    EXPECT_TRUE(image.save(QStringLiteral(TARNWELL_BINARY_DIR "/screenshots/chart-hand-made.png")));
}

TEST_F(ChartPicture, NoteWithoutItsSampleHasARedFrame)
{
    const ChartDocument document = load({handMadeChart(), {}, {}});
    const ChartPictureOptions options{.pixelsPerSecond = 80, .difficulty = 0};
    const QImage image = DrawChartPicture(document, options);
    const ChartLayout layout = LayoutChart(document, options);
    const TimedNote silent{.lane = 3, .start = 5.0, .end = 5.0};
    const QRect bar = layout.noteRect(0, silent);
    EXPECT_EQ(image.pixelColor(bar.center()), colours::note(3));
    for (const QPoint frame : {QPoint(bar.left() - 1, bar.center().y()), QPoint(bar.right() + 1, bar.center().y()),
                               QPoint(bar.center().x(), bar.top() - 1), QPoint(bar.center().x(), bar.bottom() + 1)})
        EXPECT_EQ(image.pixelColor(frame), colours::MissingSample) << frame.x() << "," << frame.y();

    // The second bank's sample 1000 is there: no frame.
    const QRect heard = layout.noteRect(0, {.lane = 5, .start = 5.5, .end = 5.5});
    EXPECT_EQ(image.pixelColor(heard.center()), colours::note(5));
    EXPECT_EQ(image.pixelColor(heard.left() - 1, heard.center().y()), colours::Lane);
    EXPECT_EQ(image.pixelColor(heard.center().x(), heard.top() - 1), colours::Lane);

    // Without the container nothing is framed, and the picture says so.
    std::filesystem::remove(dir / "o2ma1.ojm");
    const ChartDocument unchecked = LoadChartDocument((dir / "o2ma1.ojn").string());
    EXPECT_FALSE(unchecked.notice.empty());
    const QImage plain = DrawChartPicture(unchecked, options);
    EXPECT_EQ(plain.pixelColor(bar.center().x(), bar.top() - 1), colours::Lane);
    EXPECT_EQ(plain.pixelColor(bar.center()), colours::note(3));
}

TEST_F(ChartPicture, ThreeDifficultiesSideBySideEachCaptioned)
{
    // At 0.5 s EX has a note in the first lane, NX in the second, HX in the third; HX is
    // one measure longer than the others.
    const ChartDocument document = load({std::vector{notes(0, 2, 4, {{1, {1}}})},
                                         std::vector{notes(0, 3, 4, {{1, {1}}}), notes(0, 3, 4, {{3, {2}}})},
                                         std::vector{notes(0, 4, 4, {{1, {1}}}), notes(1, 9, 1, {{0, {1}}})}});
    const QImage image = DrawChartPicture(document);
    const ChartLayout layout = LayoutChart(document, {});
    ASSERT_EQ(image.size(), layout.size());
    EXPECT_DOUBLE_EQ(layout.endSeconds(), 4.0) << "the longest difficulty sets the height";

    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE("column " + std::to_string(column));
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_EQ(at(image, layout, lane, 0.5, column), lane == column ? colours::note(lane) : colours::Lane)
                << "lane " << lane;
        if (column > 0) {
            EXPECT_GT(layout.lanesRect(column).left(), layout.marksRect(column - 1).right());
        }
        // The caption is written above the lanes.
        const QRect caption = layout.captionRect(column);
        int written = 0;
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x)
                written += image.pixelColor(x, y) != colours::Background ? 1 : 0;
        EXPECT_GT(written, 50);
        EXPECT_LT(caption.bottom(), layout.lanesRect(column).top());
    }
    EXPECT_EQ(ChartCaption(document, 0), "EX: level 1, 1 note");
    EXPECT_EQ(ChartCaption(document, 1), "NX: level 2, 2 notes");
    EXPECT_EQ(ChartCaption(document, 2), "HX: level 3, 1 note");

    // One difficulty alone: one column, that difficulty's notes.
    const ChartPictureOptions nxOnly{.difficulty = 1};
    const QImage alone = DrawChartPicture(document, nxOnly);
    const ChartLayout aloneLayout = LayoutChart(document, nxOnly);
    EXPECT_LT(alone.width(), image.width() / 2);
    EXPECT_EQ(at(alone, aloneLayout, 1, 0.5), colours::note(1));
    EXPECT_EQ(at(alone, aloneLayout, 0, 0.5), colours::Lane);
}

// Where labels would fall on each other: a tempo change at 0 s beside the
// start tempo, a length that needs all its digits, two tempo changes 1/64 of
// a measure apart, a burst of eight in a row that has no room beside, and a
// measure with a change on each of its 192 cells.
std::vector<test::Package> crowdedChart()
{
    std::vector<test::Package> chart;
    chart.push_back(values(0, 1, 1, {{0, 150.0f}}));
    chart.push_back(values(0, 0, 1, {{0, 1.03125f}}));
    chart.push_back(values(1, 1, 64, {{0, 160.0f}, {1, 170.0f}}));
    std::vector<std::pair<std::size_t, float>> burst;
    for (std::size_t i = 0; i < 8; ++i)
        burst.push_back({i, 100.0f + 10.0f * static_cast<float>(i)});
    chart.push_back(values(3, 1, 192, burst));
    // A gimmick: a tempo change on every cell of a measure, far more than fit.
    std::vector<std::pair<std::size_t, float>> gimmick;
    for (std::size_t i = 0; i < 192; ++i)
        gimmick.push_back({i, 200.0f + static_cast<float>(i)});
    chart.push_back(values(5, 1, 192, gimmick));
    chart.push_back(notes(6, 2, 1, {{0, {1}}}));
    return chart;
}

const ChartLabel* labelOf(const std::vector<ChartLabel>& labels, const QString& text)
{
    for (const ChartLabel& label : labels)
        if (label.text == text)
            return &label;
    return nullptr;
}

// How many pixels of `rect` differ from the background.
int inked(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixelColor(x, y) != colours::Background ? 1 : 0;
    return count;
}

TEST_F(ChartPicture, LabelsNeverOverlapAndHoldTheirWholeText)
{
    const ChartDocument document = load({crowdedChart(), handMadeChart(), {}});
    for (const double pixelsPerSecond : {10.0, 60.0, 200.0}) {
        SCOPED_TRACE(testing::Message() << pixelsPerSecond << " pixels per second");
        const ChartPictureOptions options{.pixelsPerSecond = pixelsPerSecond, .difficulty = std::nullopt};
        const std::vector<ChartLabel> labels = ChartLabels(document, options);
        const QImage image = DrawChartPicture(document, options);
        const ChartLayout layout = LayoutChart(document, options);
        ASSERT_EQ(image.size(), layout.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const ChartLabel& label = labels[i];
            SCOPED_TRACE(label.text.toStdString());
            EXPECT_TRUE(image.rect().contains(label.rect));
            EXPECT_LE(QFontMetrics(label.font).horizontalAdvance(label.text), label.rect.width());
            if (label.column >= 0) {
                EXPECT_TRUE(layout.columnRect(label.column).contains(label.rect));
            }
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(label.rect.intersects(labels[j].rect)) << "covers " << labels[j].text.toStdString();
        }
        // Every value is there, whole, in the first column: none was left out.
        for (const char* text : {"120 BPM", "150 BPM", "len 1.03125", "160 BPM", "170 BPM", "100 BPM", "170 BPM"}) {
            const ChartLabel* label = labelOf(labels, QString::fromLatin1(text));
            ASSERT_NE(label, nullptr) << text;
            EXPECT_EQ(label->column, 0) << text;
            EXPECT_GT(inked(image, label->rect), 10) << text;
        }
    }

    const ChartPictureOptions options{.pixelsPerSecond = 60, .difficulty = std::nullopt};
    const std::vector<ChartLabel> labels = ChartLabels(document, options);
    const QImage image = DrawChartPicture(document, options);
    // The start tempo and the change at 0 s on one line, the second beside the first.
    const ChartLabel* start = labelOf(labels, "120 BPM");
    const ChartLabel* atZero = labelOf(labels, "150 BPM");
    ASSERT_TRUE(start && atZero);
    EXPECT_EQ(start->rect.top(), atZero->rect.top());
    EXPECT_GT(atZero->rect.left(), start->rect.right());
    const ChartLabel* first = labelOf(labels, "160 BPM");
    const ChartLabel* second = labelOf(labels, "170 BPM");
    ASSERT_TRUE(first && second);
    // 1/64 of a measure apart: a pixel or two lower, beside the first.
    EXPECT_LE(std::abs(first->rect.top() - second->rect.top()), 2);
    EXPECT_GT(second->rect.left(), first->rect.right());
    // The last digit of "len 1.03125" is drawn: ink at the right end of its rectangle.
    const ChartLabel* length = labelOf(labels, "len 1.03125");
    ASSERT_NE(length, nullptr);
    EXPECT_GT(inked(image, QRect(length->rect.right() - 5, length->rect.top(), 5, length->rect.height())), 3);
    // The burst: eight values, none lost.
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(labelOf(labels, QStringLiteral("%1 BPM").arg(100 + 10 * i)), nullptr) << i;
    ASSERT_TRUE(QDir(QStringLiteral(TARNWELL_BINARY_DIR "/screenshots")).mkpath(QStringLiteral(".")));
    EXPECT_TRUE(image.save(QStringLiteral(TARNWELL_BINARY_DIR "/screenshots/chart-crowded-labels.png")));
}

// A damaged file's column of far more tempo values than it has lines of
// text offers the first value of each line alone: no more labels than lines.
TEST_F(ChartPicture, ValuesFarPastTheirRoomOfferOneALine)
{
    std::vector<std::pair<std::size_t, float>> tempos;
    for (std::size_t c = 0; c < 3000; ++c)
        tempos.push_back({c, 100.0f + static_cast<float>(c % 300)});
    const std::vector<test::Package> damaged{values(0, 1, 3000, tempos), values(1, 1, 3000, tempos),
                                             notes(2, 2, 1, {{0, {1}}})};
    const ChartDocument document = load({damaged, {}, {}});
    const ChartPictureOptions options{.pixelsPerSecond = 60, .difficulty = 0};
    const ChartLayout layout = LayoutChart(document, options);
    const int lines = layout.lanesRect(0).height() / 12 + 1;
    int tempoLabels = 0;
    for (const ChartLabel& label : ChartLabels(document, options))
        tempoLabels += label.kind == ChartLabel::Kind::Tempo ? 1 : 0;
    EXPECT_GT(tempoLabels, 0);
    EXPECT_LE(tempoLabels, lines);
    EXPECT_EQ(DrawChartPicture(document, options).size(), layout.size());
}

TEST_F(ChartPicture, LongTitleIsElidedToThePictureWidth)
{
    ChartDocument document = load({handMadeChart(), {}, {}});
    document.title = std::string(120, 'W');
    document.artist = "Someone";
    const QString whole = QString::fromStdString(document.title) + " - Someone";
    EXPECT_EQ(ChartTitle(document), whole);
    for (const std::optional<int> difficulty : {std::optional<int>(), std::optional<int>(2)}) {
        const ChartPictureOptions options{.difficulty = difficulty};
        const std::vector<ChartLabel> labels = ChartLabels(document, options);
        const ChartLayout layout = LayoutChart(document, options);
        ASSERT_FALSE(labels.empty());
        const ChartLabel& title = labels.front();
        ASSERT_EQ(title.kind, ChartLabel::Kind::Title);
        EXPECT_TRUE(title.text.endsWith(QChar(0x2026))) << title.text.toStdString();
        EXPECT_TRUE(title.text.startsWith("WWWW"));
        EXPECT_LE(title.rect.right(), layout.size().width() - ChartLayout::Margin);
        EXPECT_LE(QFontMetrics(title.font).horizontalAdvance(title.text), title.rect.width());
    }
    // A title that fits is drawn whole.
    document.title = "Short";
    EXPECT_EQ(ChartLabels(document, {}).front().text, "Short - Someone");
}

// Damaged files: tempos so small that a measure lasts longer than any
// scale step, and lengths that carry the chart past every number of seconds.
// The picture keeps within its height with no more scale ticks than fit
// 40 pixels apart, and every measure it draws starts at a time.
struct DamagedTempoCase {
    const char* name;
    float startTempo;
    std::vector<test::Package> chart;
    std::size_t measureLines; // drawn, including where the last one ends
};
void PrintTo(const DamagedTempoCase& c, std::ostream* out) { *out << c.name; }

class DamagedTempo : public ChartPicture, public testing::WithParamInterface<DamagedTempoCase> {};

TEST_P(DamagedTempo, DrawsWithinTheHeightLimitAndAFewTicks)
{
    const DamagedTempoCase& c = GetParam();
    test::writeChart(dir / "o2ma1.ojn", c.startTempo, {c.chart, {}, {}});
    const ChartDocument document = LoadChartDocument((dir / "o2ma1.ojn").string());
    const ChartTiming& timing = document.difficulties[0];
    EXPECT_EQ(timing.measures.size(), c.measureLines);
    EXPECT_TRUE(std::isfinite(timing.endSeconds));
    for (const TimedNote& note : timing.notes)
        EXPECT_TRUE(std::isfinite(note.start) && note.end <= timing.endSeconds);

    const ChartPictureOptions options{DefaultPixelsPerSecond, 0};
    const QImage image = DrawChartPicture(document, options);
    EXPECT_LE(image.height(), ChartPictureMaxHeight);
    int ticks = 0;
    for (const ChartLabel& label : ChartLabels(document, options))
        ticks += label.kind == ChartLabel::Kind::Scale ? 1 : 0;
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, ChartPictureMaxHeight / 40 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    ChartPicture, DamagedTempo,
    testing::Values(
        // One bit flipped in 120.0f: 4.2e-44 BPM, a measure of 5.7e45 seconds.
        DamagedTempoCase{"TempoOfOneBitFlipped", std::bit_cast<float>(std::uint32_t{0x1E}),
                         {notes(0, 2, 2, {{1, {1}}}), notes(3, 3, 1, {{0, {1}}})}, 5},
        // What `#BPM 0.0001` writes: 2.4 million seconds a measure.
        DamagedTempoCase{"TenThousandthOfABeatPerMinute", 0.0001f,
                         {notes(0, 2, 1, {{0, {1}}}), notes(40, 2, 1, {{0, {1}}})}, 42},
        // A length of 3e38 at the smallest tempo: 1.3e86 seconds a measure.
        DamagedTempoCase{"LongestMeasureAtTheSmallestTempo", std::bit_cast<float>(std::uint32_t{1}),
                         {values(0, 0, 1, {{0, 3e38f}}), notes(0, 2, 1, {{0, {1}}}),
                          values(2, 1, 1, {{0, 150.0f}}), notes(2, 2, 1, {{0, {1}}})},
                         4}),
    [](const testing::TestParamInfo<DamagedTempoCase>& info) { return std::string(info.param.name); });

TEST(ChartLayout, LongChartsStayWithinTheHeightLimit)
{
    const ChartLayout fits(240.0, 3, DefaultPixelsPerSecond);
    EXPECT_DOUBLE_EQ(fits.pixelsPerSecond(), DefaultPixelsPerSecond);
    EXPECT_EQ(fits.y(0) - fits.y(240.0), 240 * 60);

    const ChartLayout hour(3600.0, 3, DefaultPixelsPerSecond);
    EXPECT_LE(hour.size().height(), ChartPictureMaxHeight);
    EXPECT_LT(hour.pixelsPerSecond(), 9.0);
    EXPECT_GE(hour.y(0), hour.y(3600.0));
}

} // namespace
} // namespace tarnwell
