// The preview player's controls through its states: no slot, ready,
// unplayable, playing, paused.
#include "PlayerFixture.h"
#include "support/qt/ModalAnswerer.h"

#include <QApplication>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>

#include <cmath>
#include <cstdlib>

namespace {

using namespace tarnwell;
using namespace tarnwell::test;
using Status = DXAudioOut::Status;

constexpr long Seconds = 44100;

class PreviewPlayerTest : public PlayerTest {};

TEST_F(PreviewPlayerTest, StartsWithNoSlot)
{
    EXPECT_EQ(player->objectName(), "TabsPreview");
    ASSERT_EQ(player->count(), 1);
    EXPECT_EQ(player->tabText(0), "Preview");
    EXPECT_EQ(slotBox->currentText(), "0");
    EXPECT_EQ(slotBox->count(), 999);
    EXPECT_EQ(slotBox->itemText(0), "1");
    EXPECT_EQ(slotBox->itemText(998), "999");
    EXPECT_EQ(slotBox->maxVisibleItems(), 10);
    EXPECT_TRUE(playStopDisabled());
    EXPECT_EQ(play->text(), "Play");
    EXPECT_EQ(stop->text(), "Stop");
    EXPECT_FALSE(track->isEnabled());
    EXPECT_EQ(track->value(), 0);
    EXPECT_EQ(track->maximum(), 100);
    EXPECT_EQ(volume->value(), 5000);
    EXPECT_EQ(volume->maximum(), 5000);
    EXPECT_EQ(volume->singleStep(), 50);
    EXPECT_EQ(volume->pageStep(), 500);
    EXPECT_EQ(status(), Status::Idle);

    const std::vector<std::pair<const char*, QRect>> places = {
        {"txtPreviewSample", {15, 30, 41, 21}},
        {"sampleTrack", {15, 60, 136, 26}},     {"btnPlaySample", {13, 90, 70, 26}},
        {"btnStopSample", {83, 90, 70, 26}},
    };
    for (const auto& [name, rect] : places) {
        auto* widget = player->findChild<QWidget*>(name);
        ASSERT_TRUE(widget) << name;
        EXPECT_EQ(widget->geometry(), rect) << name;
    }
    auto* label = player->findChild<QLabel*>("lblVolume");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "volume:");
    EXPECT_EQ(label->pos(), QPoint(62, 33));
    // The slider starts right of the whole word and ends where it always did.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GT(volume->x(), label->geometry().right());
    EXPECT_EQ(volume->geometry().right(), 157);
    EXPECT_GE(volume->width(), 30);
    EXPECT_EQ(volume->y(), 34);
    EXPECT_FALSE(player->findChild<QLabel*>("lblNoDevice")->isVisible());
}

TEST_F(PreviewPlayerTest, SlotTextChoosesReadyOrUnplayable)
{
    add(5, "five.ogg", [](auto& p) { makeOggVorbis(p, 2, Seconds / 4); });
    add(2, "two.wav", [](auto& p) { makeWav(p, 1, Seconds / 4); });
    add(3, "three.mp3", [](auto& p) { makeMp3(p, 2, Seconds / 4); });
    add(4, "four.wma", [](auto& p) { makeWma(p, 2, Seconds / 4); });
    add(6, "missing.ogg", nullptr);
    add(7, "notwave.wav", [](auto& p) { makeOggVorbis(p, 1, Seconds / 4); });
    add(8, "other.txt", [](auto& p) { writeText(p, "text"); });
    // Charts upper-case their file names; the file on disk is found whatever its case.
    makeOggVorbis(dir / "kick.ogg", 1, Seconds / 4);
    registry.registerSample(9, (dir.path() / "KICK.OGG").string());
    add(12, "twelve.ogg", [](auto& p) { makeOggVorbis(p, 1, Seconds / 4); });

    const std::vector<std::pair<QString, bool>> cases = {
        {"5", true},  {"2", true},  {"3", true},   {"4", true},  {"9", true},  {"12", true},
        {"05", false}, {"+5", false}, {"$5", false}, {"6", false}, {"7", false}, {"8", false},
        {"10", false}, {"0", false},  {"-3", false}, {"", false},  {"1", false},
    };
    for (const auto& [text, playable] : cases) {
        SCOPED_TRACE(text.toStdString());
        choose("5");
        ASSERT_TRUE(playStopEnabled());
        choose(text);
        EXPECT_EQ(playStopEnabled(), playable);
        EXPECT_EQ(!play->isEnabled(), !playable);
        EXPECT_EQ(play->text(), "Play");
        EXPECT_FALSE(track->isEnabled());
        EXPECT_EQ(status(), Status::Idle);
    }

    // Typing passes through every prefix: "1" names no slot, "12" does.
    choose("");
    QTest::keyClicks(slotBox->lineEdit(), "12");
    EXPECT_EQ(slotBox->currentText(), "12");
    EXPECT_TRUE(playStopEnabled());
    QTest::keyClick(slotBox->lineEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(playStopDisabled());
}

TEST_F(PreviewPlayerTest, ALetterShowsTheConversionErrorAndChangesNothing)
{
    add(5, "five.ogg", [](auto& p) { makeOggVorbis(p, 2, Seconds / 4); });
    choose("5");
    ASSERT_TRUE(playStopEnabled());

    ModalAnswerer answerer;
    choose("a");
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].caption, "Tarnwell");
    EXPECT_EQ(answerer.boxes[0].text, "'a' is not a valid integer value");
    EXPECT_TRUE(playStopEnabled());
    EXPECT_EQ(status(), Status::Idle);
}

TEST_F(PreviewPlayerTest, PlayPausesAndResumesAndEndsWithPlayAgain)
{
    add(5, "short.ogg", [](auto& p) { makeOggVorbis(p, 2, Seconds / 2); });
    choose("5");
    QSignalSpy done(&player->output(), &DXAudioOut::done);

    play->click();
    EXPECT_EQ(play->text(), "Pause");
    EXPECT_EQ(status(), Status::Playing);
    EXPECT_TRUE(track->isEnabled());
    play->click();
    EXPECT_EQ(play->text(), "Play");
    EXPECT_EQ(status(), Status::Paused);
    EXPECT_TRUE(track->isEnabled());
    QTest::qWait(100);
    EXPECT_EQ(done.count(), 0); // a pause is no end
    play->click();
    EXPECT_EQ(play->text(), "Pause");
    EXPECT_EQ(status(), Status::Playing);

    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(play->text(), "Play");
    EXPECT_FALSE(track->isEnabled());
    EXPECT_EQ(track->value(), 100);
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_TRUE(playStopEnabled());

    // Play starts the sample again from its beginning.
    QSignalSpy progress(&player->output(), &DXAudioOut::progressChanged);
    play->click();
    EXPECT_EQ(play->text(), "Pause");
    ASSERT_TRUE(waitUntil([&] { return done.count() == 2; }));
    ASSERT_GE(progress.count(), 2);
    EXPECT_LT(progress.first().at(0).toInt(), 50);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
}

TEST_F(PreviewPlayerTest, StopWhilePausedEndsThroughTheCompletion)
{
    add(5, "long.wav", [](auto& p) { makeWav(p, 2, 10 * Seconds); });
    choose("5");
    QSignalSpy done(&player->output(), &DXAudioOut::done);
    QSignalSpy progress(&player->output(), &DXAudioOut::progressChanged);
    play->click();
    ASSERT_TRUE(waitUntil([&] { return player->output().progress() >= 3; }));
    play->click();
    ASSERT_EQ(status(), Status::Paused);
    // A pause holds the place: nothing moves, and Play goes on from there.
    QTest::qWait(100); // a progress raised just before the pause arrives
    const int pausedAt = player->output().progress();
    QTest::qWait(300);
    EXPECT_EQ(player->output().progress(), pausedAt);
    play->click();
    progress.clear();
    ASSERT_TRUE(waitUntil([&] { return progress.count() >= 1; }));
    EXPECT_GE(progress.first().at(0).toInt(), pausedAt);
    EXPECT_LE(progress.first().at(0).toInt(), pausedAt + 3);
    play->click();
    ASSERT_EQ(status(), Status::Paused);
    stop->click();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(play->text(), "Play");
    EXPECT_FALSE(track->isEnabled());
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_TRUE(playStopEnabled()); // ready again
}

TEST_F(PreviewPlayerTest, ChoosingAnotherSlotSwitchesThePlayback)
{
    add(5, "long.ogg", [](auto& p) { makeOggVorbis(p, 2, 10 * Seconds); });
    add(3, "long.mp3", [](auto& p) { makeMp3(p, 2, 10 * Seconds); });
    add(4, "broken.wma", [](auto& p) { writeText(p, "not a WMA file"); });
    choose("5");
    QSignalSpy done(&player->output(), &DXAudioOut::done);
    QSignalSpy progress(&player->output(), &DXAudioOut::progressChanged);
    play->click();
    ASSERT_TRUE(waitUntil([&] { return player->output().progress() >= 2; }));

    choose("3");
    EXPECT_EQ(status(), Status::Playing);
    EXPECT_EQ(play->text(), "Pause");
    EXPECT_TRUE(playStopEnabled());
    EXPECT_EQ(player->output().input()->fileName(), dir / "long.mp3");
    progress.clear();
    ASSERT_TRUE(waitUntil([&] { return player->output().progress() >= 2; }));
    EXPECT_EQ(done.count(), 0);
    EXPECT_LE(progress.first().at(0).toInt(), 2); // the new file from its beginning

    // While paused, the switch plays the new slot at once; the caption follows.
    play->click();
    ASSERT_EQ(play->text(), "Play");
    choose("5");
    EXPECT_EQ(status(), Status::Playing);
    EXPECT_EQ(play->text(), "Pause");

    // A file that its decoder rejects: unplayable once the failed start has ended.
    choose("4");
    EXPECT_TRUE(playStopDisabled());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(play->text(), "Play");
    EXPECT_FALSE(track->isEnabled());
    EXPECT_EQ(status(), Status::Idle);
    EXPECT_TRUE(playStopDisabled());
}

TEST_F(PreviewPlayerTest, ClearingTheSlotBoxStopsThePlayback)
{
    add(5, "long.ogg", [](auto& p) { makeOggVorbis(p, 1, 10 * Seconds); });
    add(8, "notes.txt", [](auto& p) { writeText(p, "text"); });
    choose("5");
    QSignalSpy done(&player->output(), &DXAudioOut::done);
    play->click();
    ASSERT_TRUE(waitUntil([&] { return track->value() >= 2; }));

    choose("");
    EXPECT_TRUE(playStopDisabled());
    EXPECT_EQ(track->value(), 0);
    EXPECT_FALSE(track->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(play->text(), "Play");
    EXPECT_EQ(status(), Status::Idle);

    // A slot of a type without a decoder stops a playback too: its Stop button is off.
    choose("5");
    play->click();
    choose("8");
    EXPECT_TRUE(playStopDisabled());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 2; }));
    EXPECT_EQ(status(), Status::Idle);
}

TEST_F(PreviewPlayerTest, VolumeBarSetsTheAttenuationForThisAndLaterPlaybacks)
{
    add(5, "long.ogg", [](auto& p) { makeOggVorbis(p, 1, 10 * Seconds); });
    choose("5");
    play->click();
    ASSERT_TRUE(waitUntil([&] { return player->output().progress() >= 1; }));
    EXPECT_DOUBLE_EQ(player->output().linearGain(), 1.0);

    volume->setValue(0);
    EXPECT_EQ(player->output().volume(), -5000);
    const double fiftyDecibelsDown = std::pow(10.0, -50.0 / 20.0);
    ASSERT_TRUE(waitUntil([&] { return std::abs(player->output().linearGain() - fiftyDecibelsDown) < 1e-6; }));

    volume->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(player->output().volume(), -4950);

    stop->click();
    ASSERT_TRUE(waitUntil([&] { return status() == Status::Idle; }));
    play->click();
    ASSERT_TRUE(waitUntil([&] { return player->output().progress() >= 1; }));
    EXPECT_NEAR(player->output().linearGain(), std::pow(10.0, -49.5 / 20.0), 1e-6);
}

TEST_F(PreviewPlayerTest, DraggingTheBarToHalfMovesThePlaybackToTheMiddle)
{
    // A minute long: left alone, it would take half a minute to reach the middle.
    add(5, "long.ogg", [](auto& p) { makeOggVorbis(p, 1, 60 * Seconds); });
    choose("5");
    QSignalSpy progress(&player->output(), &DXAudioOut::progressChanged);
    play->click();
    ASSERT_TRUE(waitUntil([&] { return player->output().progress() >= 1; }));

    track->setSliderDown(true);
    track->setSliderPosition(50);
    track->triggerAction(QAbstractSlider::SliderMove);
    track->setSliderDown(false);
    EXPECT_EQ(track->value(), 50);
    ASSERT_TRUE(waitUntil([&] { return !progress.isEmpty() && progress.last().at(0).toInt() >= 49; }));
    EXPECT_LE(progress.last().at(0).toInt(), 52);
    EXPECT_GE(track->value(), 49);

    // And back towards the beginning with a page step of 20.
    track->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_TRUE(waitUntil([&] { return progress.last().at(0).toInt() < 40; }));
    EXPECT_GE(progress.last().at(0).toInt(), 28);
}

TEST_F(PreviewPlayerTest, ShutdownStopsAndNoSignalFollows)
{
    add(5, "long.ogg", [](auto& p) { makeOggVorbis(p, 2, 10 * Seconds); });
    choose("5");
    QSignalSpy done(&player->output(), &DXAudioOut::done);
    QSignalSpy progress(&player->output(), &DXAudioOut::progressChanged);
    play->click();
    ASSERT_TRUE(waitUntil([&] { return progress.count() >= 2; }));
    player->shutdown();
    EXPECT_EQ(status(), Status::Idle);
    progress.clear();
    QTest::qWait(200);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(progress.count(), 0);
    // Destroying the player while a sample plays is as safe.
    play->click();
    player.reset();
}

// With no sound server at all, Play says so in the player and starts
// nothing: run in a child process whose PulseAudio client finds nothing. The
// child is started from a test without a player, so that no other thread of
// this process runs while Qt starts it (Qt starts children as vfork does,
// sharing this process's memory until the child runs the program, which
// ThreadSanitizer's bookkeeping of the other threads does not survive).
TEST(PreviewPlayerTestWithoutASoundDevice, PlaySaysSoAndStartsNothing)
{
    TempDir emptyRuntime;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", "unix:" + QString::fromStdString((emptyRuntime / "none").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(emptyRuntime.path().string()));
    env.insert("PULSE_CLIENTCONFIG", "/dev/null");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=PreviewPlayerTest.DISABLED_InAProcessWithoutASoundDevice"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Run only by the test above, in its child process.
TEST_F(PreviewPlayerTest, DISABLED_InAProcessWithoutASoundDevice)
{
    ASSERT_TRUE(QMediaDevices::audioOutputs().isEmpty());
    add(5, "long.ogg", [](auto& p) { makeOggVorbis(p, 1, 60 * Seconds); });
    choose("5");
    EXPECT_TRUE(playStopEnabled());
    player->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
    auto* message = player->findChild<QLabel*>("lblNoDevice");
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isVisible());
    QSignalSpy done(&player->output(), &DXAudioOut::done);
    // Play says why nothing is heard, in the player, and starts nothing.
    play->click();
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "No sound output device.");
    EXPECT_GE(message->width(), message->sizeHint().width()) << "the whole sentence shows";
    EXPECT_EQ(play->text(), "Play");
    EXPECT_EQ(status(), Status::Idle);
    QTest::qWait(200);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(playStopEnabled()); // still ready: Play tries again
    play->click();
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(status(), Status::Idle);
}

} // namespace
