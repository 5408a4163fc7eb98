#pragma once
// How far a library run is, on stderr: on a terminal one bar line redrawn in
// place, otherwise one line per finished song (for logs and pipes).
#include "library/LibraryReport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace tarnwell {

// The bar: "[#####...............] 12/40 songs  850 samples/s  0:42 left";
// "--:--" for the time left while it is not known.
std::string LibraryProgressBar(int songsDone, int totalSongs, double samplesPerSecond,
                               std::optional<std::chrono::seconds> timeLeft);
// The line of a finished song: "[12/40] 104 Title - Artist: converted",
// "[13/40] Pack.zip/Song B: failed: REASON".
std::string LibraryProgressLine(int songsDone, int totalSongs, const LibrarySongReport& row);

class LibraryProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // terminal: `err` is a terminal (the caller checks isatty); totalSongs:
    // the songs to convert. On a terminal the bar shows at once.
    LibraryProgress(std::ostream& err, bool terminal, int totalSongs,
                    Clock clock = [] { return std::chrono::steady_clock::now(); });
    ~LibraryProgress();
    LibraryProgress(const LibraryProgress&) = delete;
    LibraryProgress& operator=(const LibraryProgress&) = delete;

    // Each is safe to call from any thread.
    void samplesDone(int count);
    void songDone(const LibrarySongReport& row);
    // Clears the bar, so that what is written next starts on a clean line.
    void finish();

private:
    void drawBar(std::chrono::steady_clock::time_point now, bool evenIfRecent);

    std::ostream& err_;
    const bool terminal_;
    const int totalSongs_;
    const Clock clock_;
    const std::chrono::steady_clock::time_point start_;

    std::mutex mutex_;
    int songsDone_ = 0;
    std::int64_t samplesDone_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastDraw_; // none: no bar on the screen
    bool finished_ = false;
};

} // namespace tarnwell
