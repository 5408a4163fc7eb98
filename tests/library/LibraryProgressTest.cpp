// The progress display of a library run: lines for logs, and the bar of a
// terminal driven by a clock the test sets.
#include "library/LibraryProgress.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tarnwell {
namespace {

using namespace std::chrono_literals;
using Result = LibrarySongReport::Result;

LibrarySongReport convertedSong()
{
    return {"/music/Song A", 104, "Title", "Artist", {1, 2, 3}, {4, 5, 6}, 7, 0, 0, 0, 0, Result::Converted, "", {}};
}

LibrarySongReport failedSong()
{
    return {"Pack.zip/Song B", 0, "", "", {}, {}, 0, 0, 0, 0, 0, Result::Failed, "The archive is damaged", {}};
}

TEST(LibraryProgress, WithoutATerminalEachSongIsALine)
{
    std::ostringstream err;
    {
        LibraryProgress progress(err, false, 40);
        progress.samplesDone(500);
        progress.songDone(convertedSong());
        progress.songDone(failedSong());
        LibrarySongReport noArtist = convertedSong();
        noArtist.artist.clear();
        noArtist.result = Result::Unchanged;
        progress.songDone(noArtist);
        // A chart's escape codes reach the terminal escaped, in its title and in a reason quoting it.
        LibrarySongReport hostile = failedSong();
        hostile.title = "\x1b]0;Owned\a\x1b[31mRed\rBack";
        hostile.reason = "The chart \"\xC2\x9B" "2J\" is bad";
        progress.songDone(hostile);
        progress.finish();
    }
    EXPECT_EQ(err.str(),
              "[1/40] 104 Title - Artist: converted\n"
              "[2/40] Pack.zip/Song B: failed: The archive is damaged\n"
              "[3/40] 104 Title: unchanged\n"
              "[4/40] \\x1b]0;Owned\\x07\\x1b[31mRed\\x0dBack: failed: The chart \"\\x9b2J\" is bad\n");
}

TEST(LibraryProgress, SongsFromManyThreadsEachGetTheirOwnNumber)
{
    std::ostringstream err;
    LibraryProgress progress(err, false, 100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                progress.samplesDone(3);
                progress.songDone(convertedSong());
            }
        });
    for (auto& thread : threads)
        thread.join();

    std::istringstream lines(err.str());
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.ends_with("] 104 Title - Artist: converted")) << line;
        seen.insert(line.substr(0, line.find(']') + 1));
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_TRUE(seen.contains("[100/100]"));
}

TEST(LibraryProgress, TheBarShowsSongsSampleRateAndTimeLeft)
{
    const struct {
        int done, total;
        double samplesPerSecond;
        std::optional<std::chrono::seconds> left;
        const char* bar;
    } cases[] = {
        {0, 40, 0, std::nullopt, "[....................] 0/40 songs  0 samples/s  --:-- left"},
        {12, 40, 850.4, 42s, "[######..............] 12/40 songs  850 samples/s  0:42 left"},
        {39, 40, 12000, 605s, "[###################.] 39/40 songs  12000 samples/s  10:05 left"},
        {40, 40, 1, 0s, "[####################] 40/40 songs  1 samples/s  0:00 left"},
        {1, 900, 99.5, 3725s, "[....................] 1/900 songs  100 samples/s  1:02:05 left"},
        {0, 0, 0, std::nullopt, "[####################] 0/0 songs  0 samples/s  --:-- left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryProgressBar(c.done, c.total, c.samplesPerSecond, c.left), c.bar);
}

TEST(LibraryProgress, OnATerminalTheBarIsRedrawnInPlaceAtMostTenTimesASecond)
{
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    std::ostringstream err;
    LibraryProgress progress(err, true, 4, [&] { return now; });
    const std::string redraw = "\r\x1B[K";
    std::string expected = redraw + "[....................] 0/4 songs  0 samples/s  --:-- left";
    EXPECT_EQ(err.str(), expected);

    now += 50ms; // too soon after the last drawing
    progress.samplesDone(500);
    EXPECT_EQ(err.str(), expected);

    now += 950ms;
    progress.samplesDone(500);
    expected += redraw + "[....................] 0/4 songs  1000 samples/s  --:-- left";
    EXPECT_EQ(err.str(), expected);

    now += 1s; // 2 s for the first song: 6 s for the other three
    progress.songDone(convertedSong());
    expected += redraw + "[#####...............] 1/4 songs  500 samples/s  0:06 left";
    EXPECT_EQ(err.str(), expected);

    progress.finish();
    expected += redraw;
    EXPECT_EQ(err.str(), expected);
    progress.songDone(convertedSong()); // nothing more after the end
    EXPECT_EQ(err.str(), expected);
}

} // namespace
} // namespace tarnwell
