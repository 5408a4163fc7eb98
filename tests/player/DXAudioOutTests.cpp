// The sound output on its own: signal order, stop-and-wait, failed starts.
#include "PlayerFixture.h"

#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"

namespace {

using namespace tarnwell;
using namespace tarnwell::test;
using Status = DXAudioOut::Status;

TEST(DXAudioOutTest, ProgressRisesInOrderAndDoneComesLast)
{
    TempDir dir;
    makeWav(dir / "a.wav", 2, 44100 / 2);
    WaveIn in;
    in.setFileName(dir / "a.wav");
    DXAudioOut out;
    out.setInput(&in);
    std::vector<QString> events;
    QObject::connect(&out, &DXAudioOut::progressChanged, [&](int p) { events.push_back(QString::number(p)); });
    QObject::connect(&out, &DXAudioOut::done, [&] { events.push_back("done"); });
    out.start();
    EXPECT_EQ(out.status(), Status::Playing);
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back() == "done"; }));
    EXPECT_EQ(out.status(), Status::Idle);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], "100");
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_LT(events[i - 1].toInt(), events[i].toInt());
    EXPECT_EQ(std::count(events.begin(), events.end(), "done"), 1);
}

TEST(DXAudioOutTest, StartsThatCannotPlayEndThroughDone)
{
    TempDir dir;
    writeText(dir / "bad.ogg", "not Ogg Vorbis");
    VorbisIn bad;
    bad.setFileName(dir / "bad.ogg");
    DXAudioOut out;
    QSignalSpy done(&out, &DXAudioOut::done);
    out.start(); // no input at all
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    out.setInput(&bad);
    out.start();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 2; }));
    EXPECT_EQ(out.status(), Status::Idle);
}

TEST(DXAudioOutTest, StopAndWaitDropsUndeliveredSignalsAndCanRunInsideOne)
{
    TempDir dir;
    makeOggVorbis(dir / "a.ogg", 2, 10 * 44100);
    VorbisIn in;
    in.setFileName(dir / "a.ogg");
    DXAudioOut out;
    out.setInput(&in);
    QSignalSpy done(&out, &DXAudioOut::done);
    int progressAfterStop = 0;
    bool stopped = false;
    // Stop and wait from inside a progress delivery: the playback thread may
    // be raising the next signal at that moment.
    QObject::connect(&out, &DXAudioOut::progressChanged, [&](int p) {
        if (stopped) {
            ++progressAfterStop;
            return;
        }
        if (p >= 2) {
            out.stopAndWait();
            stopped = true;
        }
    });
    out.start();
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    EXPECT_EQ(out.status(), Status::Idle);
    QTest::qWait(300);
    EXPECT_EQ(progressAfterStop, 0);
    EXPECT_EQ(done.count(), 0);

    // Many quick starts and stops end in a clean state, each stop answered once.
    for (int i = 0; i < 20; ++i) {
        out.start();
        if (i % 2)
            out.pause();
        if (i % 3 == 0)
            out.stopAndWait();
        else
            out.stop();
        ASSERT_TRUE(waitUntil([&] { return out.status() == Status::Idle; }));
    }
    EXPECT_EQ(out.status(), Status::Idle);
}

} // namespace
