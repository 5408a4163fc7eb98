// The chart picture read back pixel by pixel where a hand-made chart's notes,
// long notes, measure lines and tempo marks must be.
#include "ChartFixture.h"

#include "chartview/ChartPicture.h"

#include <QColor>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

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
