// A BMS song folder opened in the window (by the File menu's command or by
// dropping it): the pages filled from the folder, and "Convert now"
// converting the song as the command line's `song` does.
#include "MainWindowHelpers.h"
#include "app/SongInfoPage.h"
#include "support/TestFiles.h"

#include "app/OutputPage.h"
#include "app/SamplesPage.h"
#include "app/TfrmMain.h"
#include "formats/M30Reader.h"
#include "formats/OjnReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::convertAndWait;
using tarnwell::test::ModalAnswerer;
using tarnwell::test::qpath;
using tarnwell::test::TempDir;

namespace {

class SongFolderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The demo song with a stage picture, as a song folder.
        fs::copy(tarnwell::test::demoDir(), dir / "song");
        QImage stage(640, 480, QImage::Format_RGB32);
        stage.fill(Qt::darkCyan);
        ASSERT_TRUE(stage.save(qpath(dir / "song" / "stage.png"), "PNG"));
        const auto chart = dir / "song" / "demo_ex.bms";
        tarnwell::test::writeText(chart, "#STAGEFILE stage.png\n" + tarnwell::test::readText(chart));
        fs::create_directories(dir / "out");
        child<QLineEdit>(&window, "txtOutput")->setText(qpath(dir / "out"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // What the song folder put into the pages.
    void expectSongShown()
    {
        EXPECT_EQ(window.songFolder(), qpath(dir / "song"));
        EXPECT_EQ(child<QLineEdit>(&window, "txtID")->text(), "100");
        EXPECT_EQ(child<QLineEdit>(&window, "txtEXNotechart")->text(), qpath(dir / "song" / "demo_ex.bms"));
        EXPECT_EQ(child<QLineEdit>(&window, "txtHXNotechart")->text(), qpath(dir / "song" / "demo_hx.bms"));
        EXPECT_EQ(child<QLineEdit>(&window, "txtHXLvl")->text(), "9");
        EXPECT_FALSE(child<QLineEdit>(&window, "txtTitle")->text().isEmpty());
        EXPECT_TRUE(child<QCheckBox>(&window, "chkFaithful")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(&window, "chkConvertSamples")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(&window, "chkFindSamples")->isChecked());
        EXPECT_TRUE(window.songInfoPage()->loadingPicture().present());
        EXPECT_GT(window.sampleRegistry().count(), 0);
        const QString info = child<QPlainTextEdit>(&window, "memoInfo")->toPlainText();
        EXPECT_TRUE(info.startsWith("Samples of the song folder")) << info.toStdString();
    }

    TfrmMain window;
    TempDir dir;
};

TEST_F(SongFolderWindow, OpenedFolderFillsThePagesAndConvertsAsTheCommandDoes)
{
    window.openSongFolder(qpath(dir / "song"));
    expectSongShown();
    child<QLineEdit>(&window, "txtTitle")->setText("Edited");
    tarnwell::test::saveScreenshot(window.grab(), "song-folder.png");

    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
    const QStringList lines = window.outputPage()->logLines();
    EXPECT_TRUE(lines.contains("  - Parsing EX chart: \"" + qpath(dir / "song" / "demo_ex.bms") + "\"."))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("  - EX chart: "); }));

    const auto ojn = tarnwell::ReadOjn((dir / "out" / "o2ma100.ojn").string());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ojn.header.title.data())), "Edited");
    EXPECT_GT(ojn.header.loadingSize.get(), 0);
    EXPECT_EQ(tarnwell::ReadM30((dir / "out" / "o2ma100.ojm").string()).sampleCount, 5);
}

TEST_F(SongFolderWindow, DroppedFolderOpensAsASong)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(qpath(dir / "song"))});
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    expectSongShown();

    // A file is not a song folder: not taken.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(qpath(dir / "song" / "demo_ex.bms"))});
    QDragEnterEvent refused(at, Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(SongFolderWindow, FolderWithoutChartsShowsWhyAndChangesNothing)
{
    fs::create_directories(dir / "empty");
    const QString title = child<QLineEdit>(&window, "txtTitle")->text();
    ModalAnswerer answerer;
    window.openSongFolder(qpath(dir / "empty"));
    QTest::qWait(50);
    ASSERT_EQ(answerer.texts().size(), 1u);
    EXPECT_EQ(answerer.texts()[0],
              "The folder \"" + qpath(dir / "empty") + "\" holds no BMS chart (.bms, .bme or .bml).");
    EXPECT_TRUE(window.songFolder().isEmpty());
    EXPECT_EQ(child<QLineEdit>(&window, "txtTitle")->text(), title);
}

} // namespace
