// Play on the "Chart" page: a converted song rendered on a worker and heard
// through the real sound output (the test script's PulseAudio null sink), a
// line moving over the picture, a click on the picture playing from there.
#include "app/ChartPage.h"

#include "convert/ConversionRun.h"
#include "core/LogSink.h"
#include "song/SongFolder.h"
#include "support/SoundSong.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using tarnwell::test::TempDir;

fs::path convertedSong(const TempDir& dir)
{
    tarnwell::test::makeSoundSong(dir / "song");
    fs::create_directories(dir / "out");
    tarnwell::ConversionJob job;
    tarnwell::ApplySongPlan(tarnwell::PlanSongFolder(dir / "song"), job);
    job.songId = "100";
    job.outputFolder = (dir / "out").string();
    tarnwell::DefaultValues(job, job.outputFolder);
    tarnwell::VectorLogSink log;
    tarnwell::RunConversion(job, log);
    return dir / "out" / "o2ma100.ojn";
}

TEST(ChartPlay, PlayRendersThePositionAdvancesAndStopStops)
{
    TempDir dir;
    ChartPage page;
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.showChart(QString::fromStdString(convertedSong(dir).string()));
    ASSERT_TRUE(page.hasChart());
    auto* play = page.findChild<QPushButton*>("btnPlayChart");
    auto* line = page.findChild<QWidget*>("playLine");
    ASSERT_TRUE(play && line);
    if (QMediaDevices::audioOutputs().isEmpty()) {
        // Run outside scripts/run-tests: no sound server, no device.
        EXPECT_EQ(play->text(), "Play: no sound device");
        play->click();
        EXPECT_EQ(page.playState(), ChartPage::PlayState::Idle);
        GTEST_SKIP() << "no sound device: run the tests with scripts/run-tests";
    }
    EXPECT_EQ(play->text(), "Play");

    play->click();
    EXPECT_EQ(play->text(), "Stop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.playState() == ChartPage::PlayState::Playing; }, 20000));
    EXPECT_EQ(page.playDifficulty(), 2);
    EXPECT_TRUE(line->isVisible());
    const double first = *page.playingSeconds();
    const int firstY = line->y();
    // The sound output plays: its heard position grows, and so does the time shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.output().progress() >= 3; }, 15000)) << page.output().progress();
    EXPECT_EQ(page.output().status(), tarnwell::DXAudioOut::Status::Playing);
    EXPECT_GT(*page.playingSeconds(), first + 0.3);
    EXPECT_LT(line->y(), firstY); // time runs upwards in the picture

    play->click();
    EXPECT_EQ(page.playState(), ChartPage::PlayState::Idle);
    EXPECT_EQ(play->text(), "Play");
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(page.playingSeconds());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.output().status() == tarnwell::DXAudioOut::Status::Idle; }, 5000));

    // A click in the EX column at 5 s plays EX from there.
    const tarnwell::ChartLayout layout = page.layout();
    QWidget* picture = page.scrollArea()->widget();
    page.scrollArea()->ensureVisible(layout.lanesRect(0).center().x(), layout.y(5.0));
    QApplication::processEvents();
    const QPoint at = QPoint(layout.lanesRect(0).center().x(), layout.y(5.0)) + picture->pos();
    QTest::mouseClick(page.scrollArea()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.playState() == ChartPage::PlayState::Playing; }, 20000));
    EXPECT_EQ(page.playDifficulty(), 0);
    EXPECT_NEAR(*page.playingSeconds(), 5.0, 0.5);
    page.stopPlaying();
}

} // namespace
