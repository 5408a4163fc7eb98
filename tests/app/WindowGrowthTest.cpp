// The window opens at its starting size and can grow: the log, the sample
// list, the key-mapping board and the chart view take the room. Its size and
// output folder are remembered from one run to the next.
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include "app/ChartPage.h"
#include "app/OutputPage.h"
#include "app/SamplesBoxView.h"
#include "app/SamplesPage.h"
#include "app/TfrmMain.h"

#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using tarnwell::test::child;
using tarnwell::test::qpath;
using tarnwell::test::TempDir;

namespace {

// The geometry of `widget` in the window's coordinates, once `page` is shown.
QRect placeOn(TfrmMain& window, int page, const char* name)
{
    child<QTabWidget>(&window, "Tabs")->setCurrentIndex(page);
    QCoreApplication::processEvents();
    auto* widget = child<QWidget>(&window, name);
    if (!widget)
        return {};
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

struct Places {
    QRect log, list, board, chart, button;
};

Places places(TfrmMain& window)
{
    Places p;
    p.log = placeOn(window, 3, "txtLog");
    p.list = placeOn(window, 1, "SamplesBox");
    p.board = placeOn(window, 2, "keyMappingPage");
    p.chart = placeOn(window, 4, "scrollChart");
    p.button = placeOn(window, 3, "btnConvert");
    return p;
}

TEST(WindowGrowth, OpensAtTheStartingSizeAndGivesTheRoomToTheLogListBoardAndChart)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.centralWidget()->size(), QSize(724, 450));
    EXPECT_EQ(TfrmMain::startSize(), QSize(724, 450));
    EXPECT_GT(window.maximumWidth(), window.minimumWidth()) << "resizable";
    EXPECT_FALSE(window.windowFlags() & Qt::CustomizeWindowHint) << "the system's title bar buttons, maximise too";
    const Places start = places(window);
    // The starting layout: the log along the bottom of the Output page, the
    // button at (129, 5) of the bottom panel.
    EXPECT_EQ(start.log.size(), QSize(694, 273));
    EXPECT_EQ(start.button.size(), QSize(466, 50));
    EXPECT_EQ(start.button.x(), 129);
    tarnwell::test::saveScreenshot(window.grab(), "window-start.png");

    const QSize growth(300, 200);
    window.resize(window.size() + growth);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.centralWidget()->size(), QSize(724, 450) + growth);
    const Places grown = places(window);
    // The log grows with the window, its top where it was.
    EXPECT_EQ(grown.log.topLeft(), start.log.topLeft());
    EXPECT_EQ(grown.log.size(), start.log.size() + growth);
    // The sample list takes the width and the height.
    EXPECT_EQ(grown.list.topLeft(), start.list.topLeft());
    EXPECT_EQ(grown.list.size(), start.list.size() + growth);
    // The board keeps its size, in the middle of the room.
    EXPECT_EQ(grown.board.size(), start.board.size());
    EXPECT_EQ(grown.board.topLeft(), start.board.topLeft() + QPoint(growth.width() / 2, growth.height() / 2));
    EXPECT_EQ(grown.chart.size(), start.chart.size() + growth);
    // "Convert now" stays in the middle, under the pages.
    EXPECT_EQ(grown.button.size(), start.button.size());
    EXPECT_EQ(grown.button.topLeft(), start.button.topLeft() + QPoint(growth.width() / 2, growth.height()));

    window.showMaximized();
    QTest::qWait(50);
    EXPECT_TRUE(window.isMaximized());
    for (int page = 0; page < 5; ++page) {
        child<QTabWidget>(&window, "Tabs")->setCurrentIndex(page);
        QCoreApplication::processEvents();
        tarnwell::test::saveScreenshot(window.grab(), QStringLiteral("window-maximised-%1.png").arg(page + 1));
    }

    // Never smaller than at the start.
    window.showNormal();
    window.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.centralWidget()->size(), QSize(724, 450));
}

TEST(WindowGrowth, SizeAndOutputFolderAreRememberedBetweenRuns)
{
    // The tests' own settings, never the user's.
    EXPECT_EQ(QCoreApplication::organizationName(), "TarnwellTests");
    EXPECT_FALSE(QSettings().fileName().startsWith(QDir::homePath())) << QSettings().fileName().toStdString();

    TempDir dir;
    const std::filesystem::path output = dir / "out";
    std::filesystem::create_directories(output);
    {
        TfrmMain first;
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        first.resize(first.size() + QSize(120, 80));
        child<QLineEdit>(&first, "txtOutput")->setText(qpath(output));
        first.close();
    }
    {
        TfrmMain second;
        second.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        EXPECT_EQ(second.centralWidget()->size(), QSize(724 + 120, 450 + 80));
        EXPECT_EQ(child<QLineEdit>(&second, "txtOutput")->text(), qpath(output));
        // A window closed without a change is remembered as it was.
        second.close();
    }
    // A remembered folder that is gone gives way to the program's folder.
    std::filesystem::remove_all(output);
    TfrmMain third;
    EXPECT_EQ(child<QLineEdit>(&third, "txtOutput")->text(), TfrmMain::programFolder());
}

} // namespace
