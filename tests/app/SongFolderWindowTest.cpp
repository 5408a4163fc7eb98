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
#include "convert/ConversionRun.h"
#include "convert/SampleImport.h"
#include "core/TextEncoding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::convertAndWait;
using tarnwell::test::openSongAndWait;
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
        EXPECT_TRUE(info.contains("5 samples: 4 heard on the lanes, 1 only in the background.\n"
                                  "4 in the first bank, 1 in the second; 0 left out (the two banks hold 2000 at most)."))
            << info.toStdString();
    }

    TfrmMain window;
    TempDir dir;
};

TEST_F(SongFolderWindow, OpenedFolderFillsThePagesAndConvertsAsTheCommandDoes)
{
    ASSERT_TRUE(openSongAndWait(window, qpath(dir / "song")));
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

TEST_F(SongFolderWindow, FolderIsPlannedOnAWorkerThreadAndTheLastOpenedWins)
{
    fs::copy(tarnwell::test::demoDir(), dir / "second");
    QSignalSpy planned(&window, &TfrmMain::songFolderPlanned);
    window.openSongFolder(qpath(dir / "song"));
    // The window goes on at once; "Convert now" waits for the plan.
    EXPECT_TRUE(window.planningSongFolder());
    EXPECT_TRUE(window.songFolder().isEmpty());
    EXPECT_FALSE(child<QPushButton>(&window, "btnConvert")->isEnabled());
    window.openSongFolder(qpath(dir / "second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return planned.count() > 0; }, 60000));
    QTest::qWait(50);
    EXPECT_EQ(planned.count(), 1);
    EXPECT_EQ(window.songFolder(), qpath(dir / "second"));
    EXPECT_EQ(child<QLineEdit>(&window, "txtEXNotechart")->text(), qpath(dir / "second" / "demo_ex.bms"));
    EXPECT_TRUE(child<QPushButton>(&window, "btnConvert")->isEnabled());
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
    QSignalSpy planned(&window, &TfrmMain::songFolderPlanned);
    QCoreApplication::sendEvent(&window, &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return planned.count() > 0; }, 60000));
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
    ASSERT_TRUE(openSongAndWait(window, qpath(dir / "empty")));
    const QString message = "The folder \"" + qpath(dir / "empty") + "\" holds no BMS chart (.bms, .bme or .bml).";
    EXPECT_EQ(answerer.texts(), std::vector<QString>{message});
    EXPECT_EQ(window.outputPage()->logLines().back(), "  ERROR: " + message);
    EXPECT_TRUE(window.songFolder().isEmpty());
    EXPECT_EQ(child<QLineEdit>(&window, "txtTitle")->text(), title);
}

// The job that `tarnwell-cli convert` builds without --faithful from the
// fields that the window shows: the same charts, song fields and pictures,
// the charts' #WAV lines as --samples-from imports them, and the sample
// options a song folder ticks.
tarnwell::ConversionJob commandLineJob(TfrmMain& window, const fs::path& output)
{
    tarnwell::ConversionJob job;
    auto text = [&](const char* name) { return child<QLineEdit>(&window, name)->text().toStdString(); };
    job.songId = text("txtID");
    job.title = text("txtTitle");
    job.artist = text("txtArtist");
    job.editor = text("txtEditor");
    job.genre = child<QComboBox>(&window, "txtGenre")->currentIndex();
    job.levels = {text("txtEXLvl"), text("txtNXLvl"), text("txtHXLvl")};
    job.chartPaths = {text("txtEXNotechart"), text("txtNXNotechart"), text("txtHXNotechart")};
    job.loadingPicture = window.songInfoPage()->loadingPicture();
    job.previewPicture = window.songInfoPage()->previewPicture();
    job.keyMap = window.keyMap();
    tarnwell::VectorLogSink log;
    for (const auto& chart : std::set<std::string>(job.chartPaths.begin(), job.chartPaths.end()))
        tarnwell::ParseBmsSamples(job.samples, chart, log);
    job.sampleOptions.convertOtherFormats = true;
    job.sampleOptions.findByOtherExtensions = true;
    job.outputFolder = output.string();
    tarnwell::DefaultValues(job, output.string());
    return job;
}

// A song whose charts write their title and artist in EUC-KR: "Text
// encoding" shows what was detected, and picking another reads the song's
// texts again in it, as the conversion then logs.
TEST_F(SongFolderWindow, TextEncodingShowsTheDecisionAndTheChoiceReadsTheSongAgain)
{
    const std::string title = tarnwell::EncodeText("凋落", "CP949", 100).bytes;  // two Hanja, 4 bytes
    const std::string artist = tarnwell::EncodeText("하늘", "CP949", 100).bytes;
    for (const char* name : {"demo_ex.bms", "demo_nx.bms", "demo_hx.bms"}) {
        const auto chart = dir / "song" / name;
        std::string text = tarnwell::test::readText(chart);
        const auto replaceLine = [&](const std::string& start, const std::string& value) {
            const std::size_t at = text.find(start);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, text.find('\n', at) - at, start + value);
        };
        replaceLine("#TITLE ", title);
        replaceLine("#ARTIST ", artist);
        tarnwell::test::writeText(chart, text);
    }
    auto* encoding = child<QComboBox>(&window, "comboChartEncoding");
    ASSERT_NE(encoding, nullptr);
    EXPECT_EQ(encoding->currentText(), "Automatic");
    ASSERT_EQ(encoding->count(), 4);
    EXPECT_EQ(encoding->itemText(1), "Shift_JIS");
    EXPECT_EQ(encoding->itemText(2), "EUC-KR");
    EXPECT_EQ(encoding->itemText(3), "UTF-8");
    // Next to its label, on the page of the texts it reads.
    const QList<QLabel*> labels = window.songInfoPage()->findChildren<QLabel*>();
    const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == encoding; });
    ASSERT_NE(label, labels.end());
    EXPECT_EQ((*label)->text(), "Text encoding:");
    EXPECT_GE((*label)->width(), (*label)->sizeHint().width());
    EXPECT_LT((*label)->geometry().right(), encoding->x());
    EXPECT_TRUE(encoding->isVisibleTo(&window));

    ASSERT_TRUE(openSongAndWait(window, qpath(dir / "song")));
    EXPECT_EQ(encoding->currentText(), "Automatic: EUC-KR");
    EXPECT_EQ(child<QLineEdit>(&window, "txtTitle")->text(), QStringLiteral("凋落"));
    EXPECT_EQ(child<QLineEdit>(&window, "txtArtist")->text(), QStringLiteral("하늘"));
    EXPECT_GE(encoding->width(), encoding->sizeHint().width());
    tarnwell::test::saveScreenshot(window.grab(), "song-folder-text-encoding.png");

    // The user picks Shift_JIS: the song is read again in it.
    QSignalSpy planned(&window, &TfrmMain::songFolderPlanned);
    encoding->setFocus();
    QTest::keyClick(encoding, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return planned.count() > 0; }, 60000));
    EXPECT_EQ(encoding->currentText(), "Shift_JIS");
    EXPECT_EQ(encoding->itemText(0), "Automatic");
    EXPECT_EQ(child<QLineEdit>(&window, "txtTitle")->text().toStdString(),
              tarnwell::DecodeText(title, "CP932"));
    {
        ModalAnswerer answerer;
        ASSERT_TRUE(convertAndWait(window));
    }
    EXPECT_TRUE(window.outputPage()->logLines().contains("  - Text: Shift_JIS, as chosen."));

    // Back to "Automatic".
    QTest::keyClick(encoding, Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return planned.count() > 1; }, 60000));
    EXPECT_EQ(encoding->currentText(), "Automatic: EUC-KR");
    EXPECT_EQ(child<QLineEdit>(&window, "txtTitle")->text(), QStringLiteral("凋落"));
    {
        ModalAnswerer answerer;
        ASSERT_TRUE(convertAndWait(window));
    }
    EXPECT_TRUE(window.outputPage()->logLines().contains("  - Text: EUC-KR, detected from 3 charts."));
    const auto ojn = tarnwell::ReadOjn((dir / "out" / "o2ma101.ojn").string());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ojn.header.title.data())), title);
}

TEST_F(SongFolderWindow, UntickedBoxReadsTheSongsChartsTheUsualWay)
{
    ASSERT_TRUE(openSongAndWait(window, qpath(dir / "song")));
    auto* faithful = child<QCheckBox>(&window, "chkFaithful");
    ASSERT_TRUE(faithful->isChecked());
    faithful->setChecked(false);
    // The list now holds the charts' #WAV lines in the slots their codes name.
    ASSERT_EQ(window.sampleRegistry().count(), 5);
    EXPECT_EQ(fs::path(window.sampleRegistry().findSlot(1)->path).parent_path(), dir / "song");
    EXPECT_EQ(window.songFolder(), qpath(dir / "song")) << "the song stays open";

    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
    TempDir reference;
    tarnwell::VectorLogSink log;
    const tarnwell::ConversionResult result = tarnwell::RunConversion(commandLineJob(window, reference.path()), log);
    ASSERT_FALSE(result.stopped || result.ojnFailed || result.ojmFailed) << result.stopMessage;
    const auto ojn = tarnwell::test::readFile(dir / "out" / "o2ma100.ojn");
    EXPECT_EQ(ojn, tarnwell::test::readFile(reference / "o2ma100.ojn"));
    EXPECT_EQ(tarnwell::test::readFile(dir / "out" / "o2ma100.ojm"), tarnwell::test::readFile(reference / "o2ma100.ojm"));
    EXPECT_EQ(tarnwell::ReadM30((dir / "out" / "o2ma100.ojm").string()).sampleCount, 5);

    // Ticked again, the song is read as BMS players do, with its own sample table.
    faithful->setChecked(true);
    child<QLineEdit>(&window, "txtID")->setText("101");
    answerer.boxes.clear();
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
    EXPECT_NE(tarnwell::test::readFile(dir / "out" / "o2ma101.ojn"), ojn) << "the box must decide the reading";
}

TEST_F(SongFolderWindow, ChartsLoadedAnotherWayEndTheSong)
{
    ASSERT_TRUE(openSongAndWait(window, qpath(dir / "song")));
    std::vector<std::string> songLog;
    for (const tarnwell::LogLine& line : window.songDraft()->log())
        songLog.push_back(tarnwell::FormatLogLine(line));
    ASSERT_FALSE(songLog.empty());

    // Another chart with two samples of its own, in a folder of its own.
    fs::create_directories(dir / "other");
    tarnwell::test::writeText(dir / "other" / "other.bms", "#BPM 120\n#WAV01 low.ogg\n#WAV02 high.ogg\n"
                                                            "#00111:0102\n#00112:0201\n");
    tarnwell::test::makeOggVorbis(dir / "other" / "low.ogg", 1, 4410);
    tarnwell::test::makeOggVorbis(dir / "other" / "high.ogg", 1, 4410);
    {
        ModalAnswerer answerer;
        answerer.onFileDialog = tarnwell::test::choose(qpath(dir / "other" / "other.bms"));
        child<QAction>(&window, "menuAllBMS")->trigger();
    }
    EXPECT_EQ(child<QLineEdit>(&window, "txtNXNotechart")->text(), qpath(dir / "other" / "other.bms"));
    EXPECT_TRUE(window.songFolder().isEmpty());
    EXPECT_FALSE(window.songDraft()->active());
    EXPECT_EQ(window.sampleRegistry().count(), 0) << "the song's samples go with it";
    EXPECT_FALSE(child<QPlainTextEdit>(&window, "memoInfo")->toPlainText().startsWith("Samples of the song folder"));

    // With no samples, "Convert now" offers the chart's own.
    const qsizetype before = window.outputPage()->logLines().size();
    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), (std::vector<QString>{tarnwell::test::NoSamplesQuestion, "Done!"}));
    ASSERT_EQ(window.sampleRegistry().count(), 2);
    for (const tarnwell::TSample& sample : window.sampleRegistry())
        EXPECT_EQ(fs::path(sample.path).parent_path(), dir / "other") << sample.path;
    const QStringList lines = window.outputPage()->logLines().mid(before);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(qpath(dir / "song"))) << line.toStdString();
    for (const std::string& line : songLog)
        EXPECT_FALSE(lines.contains(QString::fromStdString(line))) << line;
    EXPECT_TRUE(lines.contains("  - Parsing EX chart: \"" + qpath(dir / "other" / "other.bms") + "\"."));
    EXPECT_EQ(tarnwell::ReadM30((dir / "out" / "o2ma100.ojm").string()).sampleCount, 2);
}

TEST_F(SongFolderWindow, TypingAChartPathEndsTheSong)
{
    ASSERT_TRUE(openSongAndWait(window, qpath(dir / "song")));
    auto* hx = child<QLineEdit>(&window, "txtHXNotechart");
    hx->setFocus();
    hx->selectAll();
    QTest::keyClicks(hx, "x");
    EXPECT_TRUE(window.songFolder().isEmpty());
    EXPECT_EQ(window.sampleRegistry().count(), 0);
    // The other fields keep what they showed.
    EXPECT_EQ(child<QLineEdit>(&window, "txtEXNotechart")->text(), qpath(dir / "song" / "demo_ex.bms"));
}

} // namespace
