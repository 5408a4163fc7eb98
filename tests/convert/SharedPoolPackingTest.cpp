// Packings share one process-wide worker pool: two at once give the same
// containers as one after the other, with and without the sample options,
// and a stop request abandons the container being written.
#include "convert/PackSamples.h"
#include "core/WorkPool.h"
#include "formats/M30Writer.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// A song folder with enough samples to keep every worker busy: Ogg Vorbis
// files of several lengths, some registered under another extension, WAV
// files, a missing file.
struct Song {
    TempDir dir;
    SampleRegistry samples;

    explicit Song(int count)
    {
        for (int i = 1; i <= count; ++i) {
            const fs::path file = dir / ("s" + std::to_string(i) + (i % 7 == 0 ? ".wav" : ".ogg"));
            if (i % 7 == 0)
                test::makeWav(file, 1, 400 + 30 * i);
            else
                test::makeOggVorbis(file, 1 + i % 2, 300 + 50 * i);
            fs::path registered = file;
            if (i % 5 == 0)
                registered.replace_extension(".mp3"); // found by its other extension
            samples.registerSample(i, registered.string());
        }
        samples.registerSample(count + 1, (dir / "missing.ogg").string());
    }

    Bytes pack(const fs::path& folder, const SampleOptions& options) const
    {
        WriteM30(folder.string(), "3", 2, samples, {}, options);
        return test::readFile(folder / "o2ma3.ojm");
    }
};

TEST(SharedPoolPacking, TwoPackingsAtOnceGiveTheSameBytesAsOneAfterTheOther)
{
    const Song first(40), second(33);
    // Converted samples get a random stream serial number, so the options
    // path is compared with the lookup by other extensions alone.
    SampleOptions finding;
    finding.findByOtherExtensions = true;
    for (const SampleOptions& options : {SampleOptions{}, finding}) {
        SCOPED_TRACE(options.findByOtherExtensions ? "with the sample options" : "plain");
        TempDir alone, together;
        fs::create_directories(alone / "1");
        fs::create_directories(alone / "2");
        fs::create_directories(together / "1");
        fs::create_directories(together / "2");
        const Bytes firstAlone = first.pack(alone / "1", options);
        const Bytes secondAlone = second.pack(alone / "2", options);

        Bytes firstTogether, secondTogether;
        std::thread other([&] { secondTogether = second.pack(together / "2", options); });
        firstTogether = first.pack(together / "1", options);
        other.join();

        ASSERT_FALSE(firstAlone.empty());
        EXPECT_EQ(firstTogether, firstAlone);
        EXPECT_EQ(secondTogether, secondAlone);
        EXPECT_NE(firstAlone, secondAlone);
    }
    EXPECT_EQ(WorkPool::shared().threadCount(), UsableCores());
}

TEST(SharedPoolPacking, AStopRequestAbandonsTheContainerAndKeepsTheEarlierFile)
{
    const Song song(30);
    TempDir out;
    test::writeText(out / "o2ma3.ojm", "the earlier file");
    for (const bool converting : {false, true}) {
        SampleOptions options;
        options.convertOtherFormats = converting;
        std::stop_source stop;
        int samplesDone = 0;
        EXPECT_THROW(WriteM30(out.path().string(), "3", 0, song.samples,
                              [&] {
                                  if (++samplesDone == 5)
                                      stop.request_stop();
                              },
                              options, nullptr, stop.get_token()),
                     PackingStopped);
        EXPECT_EQ(samplesDone, 5) << "stopped before the next sample";
        EXPECT_EQ(test::readText(out / "o2ma3.ojm"), "the earlier file");
        int files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out.path()))
            ++files;
        EXPECT_EQ(files, 1) << "no temporary file is left";
    }
}

} // namespace
} // namespace tarnwell
