// The "Chart" page: after a conversion from the window it shows the picture
// of the files just written, scrolls it inside the page and zooms it with
// the mouse wheel, while the window keeps its size.
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include "app/ChartPage.h"
#include "app/TfrmMain.h"
#include "chartview/ChartPicture.h"
#include "formats/OjnHeader.h"
#include "formats/OjnWriter.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::ModalAnswerer;
using tarnwell::test::qpath;

// Turns the wheel over the page's picture at `at` (viewport coordinates).
void turnWheel(ChartPage& page, QPoint at, int notches)
{
    QWidget* viewport = page.scrollArea()->viewport();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}

TEST(ChartPage, ShowsTheFilesJustWrittenScrollsAndZoomsInAFixedWindow)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize windowSize = window.size();
    auto* tabs = child<QTabWidget>(&window, "Tabs");
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(4), "Chart");
    EXPECT_EQ(tabs->widget(4)->objectName(), "Tab5");
    ChartPage& page = *window.chartPage();
    EXPECT_FALSE(page.hasChart());

    tarnwell::test::TempDir dir;
    const fs::path demo = tarnwell::test::demoDir();
    child<QLineEdit>(&window, "txtID")->setText("31");
    child<QLineEdit>(&window, "txtTitle")->setText("Tarnwell Demo");
    child<QLineEdit>(&window, "txtEXNotechart")->setText(qpath(demo / "demo_ex.bms"));
    child<QLineEdit>(&window, "txtNXNotechart")->setText(qpath(demo / "demo_nx.bms"));
    child<QLineEdit>(&window, "txtHXNotechart")->setText(qpath(demo / "demo_hx.bms"));
    child<QLineEdit>(&window, "txtOutput")->setText(qpath(dir.path()));
    {
        ModalAnswerer answerer;
        child<QAction>(&window, "menuSampleEasy")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.boxes.empty(); }, 10000));
    }
    {
        ModalAnswerer answerer;
        ASSERT_TRUE(tarnwell::test::convertAndWait(window));
    }

    // The picture of the files written, as the command line draws it.
    ASSERT_TRUE(page.hasChart());
    const tarnwell::ChartDocument document = tarnwell::LoadChartDocument((dir / "o2ma31.ojn").string());
    EXPECT_EQ(document.notice, "") << "the sample file beside the chart is read";
    EXPECT_EQ(page.picture(), tarnwell::DrawChartPicture(document));
    EXPECT_EQ(child<QTabWidget>(&window, "Tabs")->currentIndex(), 3) << "the log stays in front";

    tabs->setCurrentIndex(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), windowSize);
    QScrollArea* area = page.scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "the picture is taller than the page";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the chart starts at the bottom";

    // What the page shows is the picture, where it lies in the viewport.
    auto* label = child<QLabel>(&window, "imgChart");
    const QImage shown = area->viewport()->grab().toImage();
    const tarnwell::ChartLayout layout = page.layout();
    const QPoint lane(layout.laneRect(0, 0).center().x(), layout.y(0) - 30);
    EXPECT_EQ(shown.pixelColor(lane + label->pos()), page.picture().pixelColor(lane));
    EXPECT_EQ(shown.pixelColor(lane + label->pos()), tarnwell::chartcolours::Lane);
    EXPECT_TRUE(tarnwell::test::saveScreenshot(window.grab(), "chart-page.png"));

    // The wheel zooms the time scale about the row under the mouse.
    const QPoint mouse(200, area->viewport()->height() / 2);
    const double before = layout.seconds(mouse.y() - label->y());
    turnWheel(page, mouse, 1);
    EXPECT_DOUBLE_EQ(page.pixelsPerSecond(), tarnwell::DefaultPixelsPerSecond * 1.25);
    EXPECT_EQ(page.picture().height(), page.layout().size().height());
    EXPECT_NEAR(page.layout().seconds(mouse.y() - label->y()), before, 1.5 / page.pixelsPerSecond());
    turnWheel(page, mouse, -3);
    EXPECT_NEAR(page.pixelsPerSecond(), tarnwell::DefaultPixelsPerSecond / 1.25 / 1.25, 1e-9);
    for (int i = 0; i < 40; ++i)
        turnWheel(page, mouse, 1);
    EXPECT_DOUBLE_EQ(page.pixelsPerSecond(), ChartPage::MaxPixelsPerSecond);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), windowSize);
    EXPECT_LE(area->width(), tabs->width());
}

// A chart whose header has `title` and `artist` and no notes.
void writeTitledChart(const fs::path& path, const std::string& title, const std::string& artist)
{
    tarnwell::OjnHeader header = tarnwell::MakeEmptyOjnHeader();
    header.songId = 1;
    header.bpm = 120;
    tarnwell::SetTextField(header.title, title);
    tarnwell::SetTextField(header.artist, artist);
    tarnwell::SetTextField(header.sampleFile, "o2ma1.ojm");
    for (auto& offset : header.noteOffset)
        offset = tarnwell::OjnHeaderSize;
    header.pictureOffset = tarnwell::OjnHeaderSize;
    tarnwell::WriteOjn(path.string(), header, {});
}

TEST(ChartPage, TitleTooLongForThePictureIsElidedWithAllOfItAsTooltip)
{
    tarnwell::test::TempDir dir;
    ChartPage page;
    auto* picture = child<QLabel>(&page, "imgChart");
    const std::string longTitle(63, 'M'); // the fields' room, less their zero
    const std::string longArtist(31, 'W');
    writeTitledChart(dir / "o2ma1.ojn", longTitle, longArtist);
    page.showChart(qpath(dir / "o2ma1.ojn"));
    ASSERT_TRUE(page.hasChart());
    const QString whole = QString::fromStdString(longTitle + " - " + longArtist);
    EXPECT_EQ(picture->toolTip(), whole);
    // The picture's title is the elided one.
    const std::vector<tarnwell::ChartLabel> labels =
        tarnwell::ChartLabels(tarnwell::LoadChartDocument((dir / "o2ma1.ojn").string()));
    ASSERT_FALSE(labels.empty());
    EXPECT_NE(labels.front().text, whole);
    EXPECT_TRUE(labels.front().text.endsWith(QChar(0x2026)));

    // A title that fits has no tooltip.
    writeTitledChart(dir / "o2ma2.ojn", "Short", "Someone");
    page.showChart(qpath(dir / "o2ma2.ojn"));
    EXPECT_EQ(picture->toolTip(), "");
}

TEST(ChartPage, FileThatCannotBeReadLeavesThePageEmptyWithTheReason)
{
    tarnwell::test::TempDir dir;
    tarnwell::test::writeText(dir / "o2ma1.ojn", "no chart");
    ChartPage page;
    page.showChart(qpath(dir / "o2ma1.ojn"));
    EXPECT_FALSE(page.hasChart());
    EXPECT_TRUE(page.picture().isNull());
    EXPECT_TRUE(child<QLabel>(&page, "lblChartInfo")->text().contains("is not an OJN file"));
}

} // namespace
