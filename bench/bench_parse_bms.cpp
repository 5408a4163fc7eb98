// Reading speed of the chart reader: generated charts of 1, 4 and 16 MiB.
// Prints MB/s for each and the time ratio 16 MiB / 1 MiB; exits non-zero when
// the reading is slower than 100 MB/s or grows faster than linearly (ratio
// above 20). The goals are checked on the processor time of the best run:
// the machine is shared with builds, and elapsed time there measures them
// as much as the reader. The elapsed times are printed beside it.
#include "translate/ParseBms.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarnwell::test::TempDir;

const char* const Digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string code(int value)
{
    return {Digits[value / 36 % 36], Digits[value % 36]};
}

// Events are object codes, or hexadecimal tempos on channel 03.
std::string channelLine(int measure, const char* channel, int events, std::mt19937& random, int fillPercent)
{
    const bool hexTempo = std::string_view(channel) == "03";
    char text[16];
    std::snprintf(text, sizeof text, "#%03d%s:", measure, channel);
    std::string line = text;
    for (int i = 0; i < events; ++i) {
        if (static_cast<int>(random() % 100) >= fillPercent)
            line += "00";
        else if (hexTempo)
            line += (std::snprintf(text, sizeof text, "%02X", 60 + static_cast<int>(random() % 180)), text);
        else
            line += code(1 + static_cast<int>(random() % 1295));
    }
    line += "\r\n";
    return line;
}

// A chart of about `bytes` bytes over 999 measures: per measure the seven
// keys and the scratch, some long notes, a tempo change now and then, and as
// many background lines as the size needs.
std::string makeChart(std::size_t bytes)
{
    std::mt19937 random(20261213);
    std::string chart = "#PLAYER 1\r\n#TITLE Benchmark\r\n#ARTIST Tarnwell\r\n#BPM 150\r\n";
    char line[64];
    for (int i = 1; i <= 200; ++i) {
        std::snprintf(line, sizeof line, "#WAV%s sample%d.ogg\r\n", code(i).c_str(), i);
        chart += line;
    }
    for (int i = 1; i <= 20; ++i) {
        std::snprintf(line, sizeof line, "#BPM%s %d.5\r\n", code(i).c_str(), 100 + 5 * i);
        chart += line;
    }

    const std::size_t perMeasure = bytes / 999;
    const char* const keys[] = {"11", "12", "13", "14", "15", "16", "18", "19"};
    for (int measure = 0; measure < 999; ++measure) {
        std::string block;
        for (const char* key : keys)
            block += channelLine(measure, key, 16, random, 30);
        if (measure % 4 == 0)
            block += channelLine(measure, "51", 8, random, 25);
        if (measure % 16 == 0)
            block += channelLine(measure, "03", 4, random, 50);
        if (measure % 32 == 8) {
            char text[32];
            std::snprintf(text, sizeof text, "#%03d08:00%s\r\n", measure, code(1 + measure % 20).c_str());
            block += text;
        }
        while (block.size() < perMeasure)
            block += channelLine(measure, "01", 32, random, 40);
        chart += block;
    }
    return chart;
}

struct Timing {
    double wall = 1e9; // best elapsed time, seconds
    double cpu = 1e9;  // best processor time, seconds
};

// Best of several runs: the machine is shared, and the best run is the one
// least disturbed by others.
Timing timeParse(const std::string& path)
{
    const tarnwell::KeyMap keyMap;
    Timing best;
    for (int run = 0; run < 9; ++run) {
        tarnwell::NotePackageStream stream;
        tarnwell::ChartSummary summary;
        tarnwell::VectorLogSink log;
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        tarnwell::ParseBms(stream, path, summary, keyMap, log);
        const auto stop = std::chrono::steady_clock::now();
        const std::clock_t cpuStop = std::clock();
        best.wall = std::min(best.wall, std::chrono::duration<double>(stop - start).count());
        best.cpu = std::min(best.cpu, static_cast<double>(cpuStop - cpuStart) / CLOCKS_PER_SEC);
        if (summary.noteCount == 0 || stream.empty()) {
            std::fprintf(stderr, "the generated chart produced no notes\n");
            std::exit(1);
        }
    }
    return best;
}

} // namespace

int main()
{
    TempDir dir;
    const std::size_t sizes[] = {1u << 20, 4u << 20, 16u << 20};
    std::vector<double> times;
    bool ok = true;
    for (const std::size_t size : sizes) {
        const std::string chart = makeChart(size);
        const auto path = dir.path() / ("chart" + std::to_string(size >> 20) + ".bms");
        tarnwell::test::writeText(path, chart);
        const Timing timing = timeParse(path.string());
        const double mbPerSecond = static_cast<double>(chart.size()) / 1e6 / timing.cpu;
        times.push_back(timing.cpu);
        std::printf("%2zu MiB chart (%zu bytes): %.2f ms, %.1f MB/s (elapsed %.2f ms, %.1f MB/s)\n", size >> 20,
                    chart.size(), timing.cpu * 1e3, mbPerSecond, timing.wall * 1e3,
                    static_cast<double>(chart.size()) / 1e6 / timing.wall);
        if (mbPerSecond < 100.0) {
            std::printf("  below the goal of 100 MB/s\n");
            ok = false;
        }
    }
    const double ratio = times.back() / times.front();
    std::printf("time ratio 16 MiB / 1 MiB: %.2f (goal: at most 20)\n", ratio);
    if (ratio > 20.0) {
        std::printf("  the reading grows faster than the chart\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
