// Decoding speed of each preview decoder, in times real time, and the time
// that opening a file (the validity check, made on the window thread) takes.
// Exits non-zero when a decoder is slower than 20 times real time or an open
// takes 20 ms or more.
#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tarnwell;
using Clock = std::chrono::steady_clock;

int main()
{
    constexpr int Rate = 44100;
    constexpr long Frames = 30L * Rate;
    constexpr double MinSpeed = 20.0;
    constexpr double MaxOpenMs = 20.0;
    test::TempDir dir;

    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::filesystem::path&)> make;
        std::function<std::unique_ptr<AudioInput>()> decoder;
    };
    const std::vector<Case> cases = {
        {"WaveIn", "a.wav", [](auto& p) { test::makeWav(p, 2, Frames, Rate); }, [] { return std::make_unique<WaveIn>(); }},
        {"VorbisIn", "a.ogg", [](auto& p) { test::makeOggVorbis(p, 2, Frames, Rate, 0.4f); }, [] { return std::make_unique<VorbisIn>(); }},
        {"MP3In", "a.mp3", [](auto& p) { test::makeMp3(p, 2, Frames, Rate); }, [] { return std::make_unique<MP3In>(); }},
        {"WMIn", "a.wma", [](auto& p) { test::makeWma(p, 2, Frames, Rate); }, [] { return std::make_unique<WMIn>(); }},
    };

    bool ok = true;
    std::printf("%-10s %12s %14s %10s\n", "decoder", "open (ms)", "x real time", "frames");
    for (const auto& c : cases) {
        const auto path = dir / c.file;
        c.make(path);
        // A first open loads what the library needs once; the figure is of a later one.
        {
            auto warm = c.decoder();
            warm->setFileName(path);
            warm->valid();
        }
        auto in = c.decoder();
        in->setFileName(path);
        const auto t0 = Clock::now();
        if (!in->valid()) {
            std::printf("%-10s cannot open its own file\n", c.name);
            ok = false;
            continue;
        }
        const auto t1 = Clock::now();
        std::vector<std::int16_t> block(4096 * 2);
        long frames = 0;
        for (long got; (got = in->read(block.data(), 4096)) > 0;)
            frames += got;
        const auto t2 = Clock::now();
        const double openMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        const double speed = (double(frames) / Rate) / seconds;
        std::printf("%-10s %12.2f %14.1f %10ld\n", c.name, openMs, speed, frames);
        if (speed < MinSpeed || openMs >= MaxOpenMs)
            ok = false;
    }
    if (!ok)
        std::printf("goal missed: at least %.0f times real time and opens under %.0f ms\n", MinSpeed, MaxOpenMs);
    return ok ? 0 : 1;
}
