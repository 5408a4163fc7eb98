// The sound output on its own: signal order, stop-and-wait, failed starts.
#include "PlayerFixture.h"

#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"

#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace tarnwell;
using namespace tarnwell::test;
using Status = DXAudioOut::Status;

// Half a second of stereo WAV; every signal is logged in the order it arrives.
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
    // Status turns Playing as soon as start returns, before any signal is delivered.
    EXPECT_EQ(out.status(), Status::Playing);
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back() == "done"; }));
    EXPECT_EQ(out.status(), Status::Idle);
    // At least two progress values and done, so the ordering loop below has a pair to compare.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], "100");
    // Compares each progress value with the one before it, stopping short of the final "done".
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_LT(events[i - 1].toInt(), events[i].toInt());
    EXPECT_EQ(std::count(events.begin(), events.end(), "done"), 1);
}

// Neither a missing input nor a file its decoder rejects fails inside start; each attempt still
// ends in exactly one done and leaves the output Idle.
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
        // Stops once progress reaches 2; the test then expects no further progress delivery and no
        // done at all.
        if (p >= 2) {
            out.stopAndWait();
            stopped = true;
        }
    });
    out.start();
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    EXPECT_EQ(out.status(), Status::Idle);
    // Gives any signal still queued 300 ms to arrive before checking that none did.
    QTest::qWait(300);
    EXPECT_EQ(progressAfterStop, 0);
    EXPECT_EQ(done.count(), 0);

    // Many quick starts and stops end in a clean state, each stop answered once.
    for (int i = 0; i < 20; ++i) {
        // Odd rounds pause before stopping; every third round stops and waits, the others stop
        // without waiting and poll until Idle.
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

// Ten seconds of silence from any file, noting each thread that opens,
// seeks or decodes it.
class ThreadNotingInput : public AudioInput {
public:
    ~ThreadNotingInput() override { close(); }

    // Returns a copy taken under the lock, because the playback thread may still be adding to the
    // set.
    std::set<std::thread::id> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

protected:
    // Reports ten seconds of 44.1 kHz stereo whatever the file holds, and rewinds to frame 0.
    bool openFile(const std::filesystem::path&, Format& format) override
    {
        note();
        format.channels = 2;
        format.sampleRate = 44100;
        format.frames = 10 * 44100;
        format.seekable = true;
        at_ = 0;
        return true;
    }
    void closeFile() override {}
    bool seekFrame(std::int64_t frame) override
    {
        note();
        at_ = frame;
        return true;
    }
    // Hands out silence up to the end: with at_ at 440000 and 4096 frames asked, got is 441000
    // minus 440000, which is 1000, and 2000 samples are zeroed for the two channels; at the end
    // got is 0.
    long readFrames(std::int16_t* out, long frames) override
    {
        note();
        const long got = long(std::min<std::int64_t>(frames, 10 * 44100 - at_));
        std::fill(out, out + 2 * got, std::int16_t(0));
        at_ += got;
        return got;
    }

private:
    void note()
    {
        std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
    }
    // Mutable so that the const threads() can lock it.
    mutable std::mutex mutex_;
    std::set<std::thread::id> threads_;
    std::int64_t at_ = 0;
};

// The test thread drives opening, playing, jumps, pause, resume, volume and an input switch, then
// checks that every open, seek and read each input saw ran on some other thread.
TEST(DXAudioOutTest, TheWindowThreadNeverOpensSeeksOrDecodesTheInput)
{
    TempDir dir;
    writeText(dir / "any.raw", "any file");
    auto first = std::make_shared<ThreadNotingInput>();
    auto second = std::make_shared<ThreadNotingInput>();
    first->setFileName(dir / "any.raw");
    second->setFileName(dir / "any.raw");
    DXAudioOut out;
    QSignalSpy opened(&out, &DXAudioOut::inputOpened);
    out.setInput(first);
    // setInput returns before the open is done; inputOpened later reports its outcome as a bool.
    EXPECT_TRUE(out.inputOpenPending());
    ASSERT_TRUE(waitUntil([&] { return opened.count() == 1; }));
    EXPECT_TRUE(opened.first().at(0).toBool());
    EXPECT_FALSE(out.inputOpenPending());

    out.start();
    ASSERT_TRUE(waitUntil([&] { return out.progress() >= 1; }));
    for (int i = 0; i < 10; ++i)
        out.jump(i % 2 ? -5 : 10);
    out.pause();
    out.jump(20);
    out.resume();
    out.setVolume(-1000);
    // Switching inputs during playback keeps the status Playing.
    out.setInput(second); // switches the playback under way
    EXPECT_EQ(out.status(), Status::Playing);
    ASSERT_TRUE(waitUntil([&] { return opened.count() == 2 && out.progress() >= 1; }));
    out.stopAndWait();

    for (const auto& input : {first, second}) {
        // Checked first, so the thread comparison below cannot pass for an input that was never
        // touched.
        ASSERT_FALSE(input->threads().empty());
        for (const std::thread::id& thread : input->threads())
            EXPECT_NE(thread, std::this_thread::get_id());
    }
}

} // namespace
