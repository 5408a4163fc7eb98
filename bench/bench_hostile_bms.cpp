// Chart reading on hostile charts: generated charts of 1, 4, 16 and 64 MB
// (or the sizes given as arguments, in MB) of four kinds: one huge channel
// line, many long channel lines, random bytes, and #RANDOM/#IF lines that
// are never closed (each #IF looks for its #RANDOM under all the others). Each chart is read in a
// child process of its own by the reading as specified (ParseBms), the
// faithful reading, and what song planning does with a chart (encoding
// detection, header facts and note counting). Prints the time per MB of each
// and the child's peak memory (getrusage ru_maxrss), beside the bound of 3
// times the chart's size plus 64 MB.
#include "BenchSupport.h"

#include "convert/ChartFormats.h"
#include "core/Error.h"
#include "core/TextDetection.h"
#include "formats/KeyMap.h"
#include "support/TestFiles.h"
#include "translate/ParseBms.h"
#include "translate/ReadBmsFaithful.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using tarnwell::test::TempDir;
constexpr std::size_t MB = std::size_t{1} << 20;

// Counts the lines instead of keeping them: a reading that logged one line
// per object would otherwise measure the log.
class CountingLogSink final : public tarnwell::LogSink {
public:
    void append(const std::string&) override { ++lines; }
    long long lines = 0;
};

enum class Kind { HugeLine, LongLines, RandomBytes, OpenBranches };
const char* const KindNames[] = {"one huge line", "many long lines", "random bytes", "unclosed #IF"};

// Writes a chart of `bytes` bytes of `kind` to `path`, block by block.
void writeChart(const std::filesystem::path& path, Kind kind, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(20261214);
    std::string block;
    std::size_t written = 0;
    const auto put = [&](const std::string& text) {
        out << text;
        written += text.size();
    };
    if (kind == Kind::RandomBytes) {
        block.resize(MB);
        while (written < bytes) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t value = random();
                std::memcpy(block.data() + i, &value, 8);
            }
            put(block.substr(0, std::min(block.size(), bytes - written)));
        }
        return;
    }
    put("#TITLE Hostile\r\n#BPM 150\r\n#WAV01 kick.ogg\r\n");
    if (kind == Kind::OpenBranches) {
        put("#RANDOM 2\r\n");
        while (written < bytes)
            put("#IF 1\r\n#00111:01\r\n#SWITCH 2\r\n");
        return;
    }
    if (kind == Kind::HugeLine) {
        put("#00111:");
        std::string pairs;
        for (int i = 0; i < 1 << 15; ++i)
            pairs += "01";
        while (written + pairs.size() < bytes)
            put(pairs);
        put("\r\n");
        return;
    }
    // Lines of 50,000 objects each (under the bound of one line), over the
    // keys and measures.
    static const char* const channels[] = {"11", "12", "13", "14", "15", "18", "19", "16", "01"};
    int line = 0;
    while (written < bytes) {
        char head[16];
        std::snprintf(head, sizeof head, "#%03d%s:", line / 9 % 1000, channels[line % 9]);
        std::string text = head;
        for (int i = 0; i < 50000; ++i)
            text += (random() & 3) == 0 ? "01" : "00";
        put(text + "\r\n");
        ++line;
    }
}

struct Figures {
    double seconds[3] = {}; // specified, faithful, planning
    bool failed[3] = {};
    long long logLines[2] = {};
    long startKb = 0, peakKb = 0;
};

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Figures readChart(const std::string& path)
{
    Figures figures;
    figures.startKb = maxRssKb();
    const tarnwell::KeyMap keyMap;
    using Clock = std::chrono::steady_clock;
    const auto timed = [&](int stage, auto work) {
        const auto start = Clock::now();
        try {
            work();
        } catch (const tarnwell::Error&) {
            figures.failed[stage] = true; // "no base tempo", "not a BMS chart": the reading ended
        }
        figures.seconds[stage] = std::chrono::duration<double>(Clock::now() - start).count();
    };
    timed(0, [&] {
        CountingLogSink log;
        tarnwell::NotePackageStream stream;
        tarnwell::ChartSummary summary;
        try {
            tarnwell::ParseBms(stream, path, summary, keyMap, log);
        } catch (...) {
            figures.logLines[0] = log.lines;
            throw;
        }
        figures.logLines[0] = log.lines;
    });
    timed(1, [&] {
        CountingLogSink log;
        tarnwell::NotePackageStream stream;
        tarnwell::ChartSummary summary;
        try {
            tarnwell::ReadBmsFaithful(stream, path, summary, keyMap, {}, log);
        } catch (...) {
            figures.logLines[1] = log.lines;
            throw;
        }
        figures.logLines[1] = log.lines;
    });
    timed(2, [&] {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto facts = tarnwell::ChartFormatForReading(path).headerFacts(path, bytes);
        const auto encodings = tarnwell::DetectSongTextEncodings({.charts = {tarnwell::ChartHeaderTextOf(facts)}});
        tarnwell::DecodeHeaderFacts(facts, encodings.charts[0]);
        if (facts.noteCount < 0)
            std::abort();
    });
    figures.peakKb = maxRssKb();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {1, 4, 16, 64};
    std::printf("load %s; seconds per MB: specified / faithful / planning (encoding, facts, notes)\n",
                tarnwell::bench::loadAverage().c_str());
    TempDir dir;
    for (const Kind kind : {Kind::HugeLine, Kind::LongLines, Kind::RandomBytes, Kind::OpenBranches}) {
        for (const std::size_t size : sizes) {
            const auto path = dir / "chart.bms";
            writeChart(path, kind, size * MB);
            const auto figures = tarnwell::bench::inChildProcess([&] { return readChart(path.string()); });
            if (!figures) {
                std::printf("%-16s %3zu MB: the reading failed\n", KindNames[static_cast<int>(kind)], size);
                continue;
            }
            const double mb = static_cast<double>(size);
            const long boundKb = static_cast<long>((3 * size + 64) * 1024);
            std::printf("%-16s %3zu MB: %7.3f%s / %7.3f%s / %7.3f s/MB; log lines %lld / %lld; "
                        "peak %ld MB (%ld MB at start; bound %ld MB)%s\n",
                        KindNames[static_cast<int>(kind)], size, figures->seconds[0] / mb,
                        figures->failed[0] ? "*" : "", figures->seconds[1] / mb, figures->failed[1] ? "*" : "",
                        figures->seconds[2] / mb, figures->logLines[0], figures->logLines[1],
                        figures->peakKb / 1024, figures->startKb / 1024, boundKb / 1024,
                        figures->peakKb - figures->startKb > boundKb ? "  OVER" : "");
            std::fflush(stdout);
        }
    }
    std::printf("(* the reading ended with an error, as it should for bytes that are no chart)\n");
    return 0;
}
