// Chart reading on hostile charts: generated charts of 1, 4, 16 and 64 MB
// (or the sizes given as arguments, in MB) of four kinds: one huge channel
// line, many long channel lines, random bytes, #RANDOM/#IF lines that
// are never closed (each #IF looks for its #RANDOM under all the others), and
// short lines that each log a problem or cost the reading an entry (header
// lines, notes at one place, #RANDOM blocks one after another, channels
// O2Jam has nothing for). Each chart is read in a
// child process of its own by the reading as specified (ParseBms), the
// faithful reading, and what song planning does with a chart (encoding
// detection, header facts and note counting), each in a child process of its
// own. Prints the time per MB of each and how much its peak resident memory
// grew (VmHWM), beside the bound of 3 times the chart's size plus 64 MB.
#include "BenchSupport.h"

#include "convert/ChartFormats.h"
#include "core/Error.h"
#include "core/TextDetection.h"
#include "formats/KeyMap.h"
#include "support/TestFiles.h"
#include "translate/ParseBms.h"
#include "translate/ReadBmsFaithful.h"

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

enum class Kind { HugeLine, LongLines, RandomBytes, OpenBranches, ShortLines };
const char* const KindNames[] = {"one huge line", "many long lines", "random bytes", "unclosed #IF", "short lines"};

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
    if (kind == Kind::ShortLines) {
        while (written < bytes)
            put("#A\r\n#00111:01\r\n#RANDOM 2\r\n#ENDRANDOM\r\n#00104:01\r\n");
        return;
    }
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

// One reading of a chart, measured in a child process of its own.
struct Figures {
    double seconds = 0;
    bool failed = false;      // "no base tempo", "not a BMS chart": the reading ended
    long long logLines = 0;
    long long peakGrowth = 0; // bytes the peak resident memory grew by during the reading
};

enum Stage { Specified, Faithful, Planning };

Figures readChart(const std::string& path, Stage stage)
{
    Figures figures;
    // Resetting the peak makes it count from here, not from the parent's past.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = tarnwell::bench::statusKilobytes("VmRSS");
    const tarnwell::KeyMap keyMap;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    CountingLogSink log;
    try {
        tarnwell::NotePackageStream stream;
        tarnwell::ChartSummary summary;
        if (stage == Specified) {
            tarnwell::ParseBms(stream, path, summary, keyMap, log);
        } else if (stage == Faithful) {
            tarnwell::ReadBmsFaithful(stream, path, summary, keyMap, {}, log);
        } else {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            auto facts = tarnwell::ChartFormatForReading(path).headerFacts(path, bytes);
            const auto encodings = tarnwell::DetectSongTextEncodings({.charts = {tarnwell::ChartHeaderTextOf(facts)}});
            tarnwell::DecodeHeaderFacts(facts, encodings.charts[0]);
            if (facts.noteCount < 0)
                std::abort();
        }
    } catch (const tarnwell::Error&) {
        figures.failed = true;
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.logLines = log.lines;
    const long peak = tarnwell::bench::statusKilobytes("VmHWM");
    figures.peakGrowth = (static_cast<long long>(peak) - before) * 1024;
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    // For a memory profiler: `--write KIND MB FILE` writes one chart (KIND 0
    // to 4 in the order of the table), `--read FILE STAGE` reads it once in
    // this process (STAGE 0 specified, 1 faithful, 2 planning).
    if (argc == 5 && std::string(argv[1]) == "--write") {
        writeChart(argv[4], static_cast<Kind>(std::atoi(argv[2])), static_cast<std::size_t>(std::atoi(argv[3])) * MB);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--read") {
        const Figures figures = readChart(argv[2], static_cast<Stage>(std::atoi(argv[3])));
        std::printf("%.3f s, peak grew %lld MB\n", figures.seconds, figures.peakGrowth / static_cast<long long>(MB));
        return 0;
    }
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {1, 4, 16, 64};
    std::printf("load %s; for each reading (specified | faithful | planning: encoding, facts, notes), "
                "in a child process of its own: seconds per MB and the growth of the peak memory\n",
                tarnwell::bench::loadAverage().c_str());
    TempDir dir;
    for (const Kind kind : {Kind::HugeLine, Kind::LongLines, Kind::RandomBytes, Kind::OpenBranches, Kind::ShortLines}) {
        for (const std::size_t size : sizes) {
            const auto path = dir / "chart.bms";
            writeChart(path, kind, size * MB);
            const double mb = static_cast<double>(size);
            const long long bound = static_cast<long long>((3 * size + 64) * MB);
            std::printf("%-16s %3zu MB:", KindNames[static_cast<int>(kind)], size);
            for (const Stage stage : {Specified, Faithful, Planning}) {
                const auto figures = tarnwell::bench::inChildProcess([&] { return readChart(path.string(), stage); });
                if (!figures) {
                    std::printf(" | the reading failed");
                    continue;
                }
                std::printf(" | %6.3f%s s/MB %4lld MB%s", figures->seconds / mb, figures->failed ? "*" : " ",
                            figures->peakGrowth / static_cast<long long>(MB),
                            figures->peakGrowth > bound ? " OVER" : "");
                if (stage != Planning)
                    std::printf(" %lld log lines", figures->logLines);
            }
            std::printf(" | bound %lld MB\n", bound / static_cast<long long>(MB));
            std::fflush(stdout);
        }
    }
    std::printf("(* the reading ended with an error, as it should for bytes that are no chart)\n");
    return 0;
}
