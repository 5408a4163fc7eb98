// The Samples page inside the real window: the "&Samples" menu's commands
// reach the page, the chart fields feed the batch import, and the log gets
// the import's warnings.
#include "app/OutputPage.h"
#include "app/SamplesModel.h"
#include "app/TfrmMain.h"
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::qpath;

namespace {

TEST(SamplesWindow, SamplesMenuImportsIntoTheListOfTheSamplesPage)
{
    tarnwell::test::TempDir dir;
    fs::create_directory(dir / "song");
    tarnwell::test::makeOggVorbis(dir / "song" / "kick.ogg", 1, 400);
    tarnwell::test::makeWav(dir / "song" / "hat.wav", 1, 400);
    tarnwell::test::writeText(dir / "song" / "hard.bms",
                              "#WAV01 kick.ogg\r\n#WAV02 hat.wav\r\n#WAV03 gone.ogg\r\n#WAVZZ x.ogg\r\n");

    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    child<QTabWidget>(&window, "Tabs")->setCurrentIndex(1);
    child<QLineEdit>(&window, "txtHXNotechart")->setText(qpath(dir / "song" / "hard.bms"));
    const int logBefore = int(window.outputPage()->logLines().size());

    tarnwell::test::ModalAnswerer answerer;
    auto* hard = child<QAction>(&window, "menuSampleHard");
    ASSERT_NE(hard, nullptr);
    hard->trigger();
    ASSERT_EQ(answerer.texts(), std::vector<QString>{"Samples successfully imported!"});

    auto* list = child<QTableView>(&window, "SamplesBox");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->index(0, SamplesModel::ColumnFile).data().toString(), "KICK");
    EXPECT_EQ(list->model()->index(2, SamplesModel::ColumnType).data().toString(), "OGG");
    EXPECT_EQ(window.sampleRegistry().count(), 3);
    EXPECT_TRUE(window.outputPage()->logLines().mid(logBefore).contains(
        "  Warning: #WAV line 4 names no sample slot 1 to 999."));

    // The menu's single import goes to the first free slot; the window's
    // sample dialog is the page's.
    answerer.boxes.clear();
    answerer.onFileDialog = tarnwell::test::choose(qpath(dir / "song" / "kick.ogg"));
    list->selectRow(1);
    child<QAction>(&window, "menuSample")->trigger();
    ASSERT_NE(window.sampleRegistry().findSlot(4), nullptr);
    EXPECT_EQ(fs::path(window.sampleRegistry().findSlot(4)->path), dir / "song" / "kick.ogg");
    EXPECT_TRUE(answerer.boxes.empty());

    list->selectRow(3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tarnwell::test::saveScreenshot(window.grab(), "samples-page.png"));
}

} // namespace
