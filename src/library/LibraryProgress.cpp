#include "library/LibraryProgress.h"

#include "core/TerminalText.h"

#include <algorithm>
#include <cmath>

namespace tarnwell {

namespace {

using namespace std::chrono_literals;

constexpr int BarWidth = 20;
// A terminal redraws at most this often, however many samples and songs end.
constexpr auto RedrawInterval = 100ms;
// Back to the line's start, then erase to its end.
constexpr const char* ReturnAndErase = "\r\x1B[K";

std::string clockText(std::chrono::seconds time)
{
    const long long total = time.count();
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    const auto twoDigits = [](long long value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
    return std::to_string(minutes) + ":" + twoDigits(seconds);
}

} // namespace

std::string LibraryProgressBar(int songsDone, int totalSongs, double samplesPerSecond,
                               std::optional<std::chrono::seconds> timeLeft)
{
    const int done = std::clamp(songsDone, 0, std::max(totalSongs, 0));
    const int filled = totalSongs > 0 ? done * BarWidth / totalSongs : BarWidth;
    return "[" + std::string(filled, '#') + std::string(BarWidth - filled, '.') + "] " + std::to_string(songsDone)
        + "/" + std::to_string(totalSongs) + " songs  " + std::to_string(std::llround(samplesPerSecond))
        + " samples/s  " + (timeLeft ? clockText(*timeLeft) : "--:--") + " left";
}

std::string LibraryProgressLine(int songsDone, int totalSongs, const LibrarySongReport& row)
{
    return TerminalText("[" + std::to_string(songsDone) + "/" + std::to_string(totalSongs) + "] " + SongLabel(row)
                        + ": " + ResultWithReason(row));
}

LibraryProgress::LibraryProgress(std::ostream& err, bool terminal, int totalSongs, Clock clock)
    : err_(err)
    , terminal_(terminal)
    , totalSongs_(totalSongs)
    , clock_(std::move(clock))
    , start_(clock_())
{
    if (terminal_) {
        std::lock_guard lock(mutex_);
        drawBar(start_, true);
    }
}

LibraryProgress::~LibraryProgress()
{
    finish();
}

void LibraryProgress::samplesDone(int count)
{
    std::lock_guard lock(mutex_);
    samplesDone_ += count;
    if (terminal_ && !finished_)
        drawBar(clock_(), false);
}

void LibraryProgress::songDone(const LibrarySongReport& row)
{
    std::lock_guard lock(mutex_);
    ++songsDone_;
    if (finished_)
        return;
    if (terminal_) {
        drawBar(clock_(), false);
    } else {
        err_ << LibraryProgressLine(songsDone_, totalSongs_, row) << '\n';
        err_.flush();
    }
}

void LibraryProgress::finish()
{
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    finished_ = true;
    if (lastDraw_) {
        err_ << ReturnAndErase;
        err_.flush();
        lastDraw_.reset();
    }
}

void LibraryProgress::drawBar(std::chrono::steady_clock::time_point now, bool evenIfRecent)
{
    if (!evenIfRecent && lastDraw_ && now - *lastDraw_ < RedrawInterval)
        return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double samplesPerSecond = elapsed > 0 ? static_cast<double>(samplesDone_) / elapsed : 0;
    std::optional<std::chrono::seconds> timeLeft;
    if (songsDone_ > 0) {
        const int songsLeft = std::max(totalSongs_ - songsDone_, 0);
        timeLeft = std::chrono::seconds(std::llround(elapsed / songsDone_ * songsLeft));
    }
    err_ << ReturnAndErase << LibraryProgressBar(songsDone_, totalSongs_, samplesPerSecond, timeLeft);
    err_.flush();
}

} // namespace tarnwell
