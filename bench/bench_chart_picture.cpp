// Drawing time of the chart picture: a four-minute chart of 3,000 notes
// (150 measures at 150 BPM, one in ten a long note, a tempo change every 16
// measures), timed from its packages and drawn at 60 pixels per second; once
// alone and once as each of the three difficulties side by side. Prints the
// best of several runs in processor time (the machine is shared with builds)
// with the elapsed time and the first run beside it, and the PNG encoding for comparison; exits
// non-zero when drawing the one difficulty takes 100 ms or more.
// Then damaged OJN files of 20 and 100 MB (or the sizes given as arguments,
// in MB), written to disk: millions of tempo cells in packages of 65,535
// (one measure each, or all in measure 0) or of 192 over many measures, lane
// notes in every cell, and a tempo of 4.2e-44 before measures of notes.
// Prints for each the reading and timing (LoadChartDocument), the drawing
// of its EX difficulty (DrawChartPicture, what the window's Chart page
// does), the PNG encoding, and the whole `tarnwell-cli inspect` and
// `inspect --png` runs (goal: each within a second).
#include "chartview/ChartPicture.h"

#include "formats/OjnHeader.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tarnwell;

constexpr int Measures = 150;
constexpr int NoteGoal = 3000;

OjnPackage package(std::int32_t measure, std::uint16_t channel, std::size_t cells)
{
    OjnPackage p;
    p.measure = measure;
    p.channel = channel;
    p.cells.assign(cells, {0, 0, 0, 0});
    return p;
}

void setFloat(OjnPackage& p, std::size_t cell, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    p.cells[cell] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                     static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// 3,000 notes on a 16th grid: 20 cells of a measure's 112 (7 lanes x 16)
// carry a note, every tenth of them the start of a long note that ends a
// beat later in its lane.
std::vector<OjnPackage> fourMinuteChart(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<OjnPackage> chart;
    for (int m = 0; m < Measures; ++m) {
        std::vector<OjnPackage> lanes;
        for (std::uint16_t lane = 0; lane < ChartLaneCount; ++lane)
            lanes.push_back(package(m, static_cast<std::uint16_t>(ojn_channel::FirstLane + lane), 16));
        int placed = 0, tries = 0;
        while (placed < NoteGoal / Measures && ++tries < 1000) {
            OjnPackage& p = lanes[random() % ChartLaneCount];
            const bool longNote = placed % 10 == 0;
            // Long notes start on a beat and end on the next, so none starts
            // inside another; a normal note inside one is fine.
            const std::size_t cell = longNote ? 4 * (random() % 3) : random() % 12;
            if (p.cells[cell][0] != 0 || p.cells[cell + 4][0] != 0)
                continue;
            const auto sample = static_cast<std::uint8_t>(1 + random() % 200);
            p.cells[cell] = {sample, 0, 0, static_cast<std::uint8_t>(longNote ? 2 : 0)};
            if (longNote)
                p.cells[cell + 4] = {sample, 0, 0, 3};
            ++placed;
        }
        for (OjnPackage& p : lanes)
            chart.push_back(std::move(p));
        if (m % 16 == 8) {
            OjnPackage tempo = package(m, 1, 4);
            setFloat(tempo, 2, m % 32 == 8 ? 160.0f : 150.0f);
            chart.push_back(std::move(tempo));
        }
        OjnPackage background = package(m, 9, 8);
        background.cells[0] = {1, 0, 0, 0};
        chart.push_back(std::move(background));
    }
    return chart;
}

// The best run, and the first, whose picture lands in memory the process
// has not touched before (the page faults of a picture of tens of MB weigh
// more than the drawing on a busy machine).
struct Figure {
    double cpuMs = 1e9, elapsedMs = 1e9;
    double firstCpuMs = 0, firstElapsedMs = 0;
};

template <typename Work>
Figure best(int runs, Work work)
{
    Figure figure;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        const std::clock_t cpuStop = std::clock();
        const double cpuMs = 1000.0 * double(cpuStop - cpuStart) / CLOCKS_PER_SEC;
        const double elapsedMs = std::chrono::duration<double, std::milli>(stop - start).count();
        if (i == 0) {
            figure.firstCpuMs = cpuMs;
            figure.firstElapsedMs = elapsedMs;
        }
        figure.cpuMs = std::min(figure.cpuMs, cpuMs);
        figure.elapsedMs = std::min(figure.elapsedMs, elapsedMs);
    }
    return figure;
}

enum class Damage { BigTempoPackages, TempoInOneMeasure, SmallTempoPackages, NotesEverywhere, TinyTempo };
const char* const DamageNames[] = {"tempo, 65,535 a measure", "tempo, all in measure 0", "tempo, 192 a measure",
                                   "notes in every cell", "tempo 4.2e-44, then notes"};

// The EX note section of a damaged file of about `bytes` bytes.
std::vector<OjnPackage> damagedSection(Damage damage, std::size_t bytes)
{
    std::vector<OjnPackage> section;
    std::size_t written = 0;
    const auto add = [&](OjnPackage p) {
        written += 8 + 4 * p.cells.size();
        section.push_back(std::move(p));
    };
    if (damage == Damage::TinyTempo) {
        OjnPackage tempo = package(0, 1, 1);
        setFloat(tempo, 0, 4.2e-44f);
        add(std::move(tempo));
    }
    for (std::int32_t m = 0; written < bytes; ++m) {
        switch (damage) {
        case Damage::BigTempoPackages:
        case Damage::TempoInOneMeasure:
        case Damage::SmallTempoPackages: {
            const std::size_t cells = damage == Damage::SmallTempoPackages ? 192 : 65535;
            OjnPackage p = package(damage == Damage::TempoInOneMeasure ? 0 : m, 1, cells);
            for (std::size_t c = 0; c < cells; ++c)
                setFloat(p, c, 100.0f + static_cast<float>((c * 7 + static_cast<std::size_t>(m)) % 97));
            add(std::move(p));
            break;
        }
        case Damage::NotesEverywhere:
        case Damage::TinyTempo:
            for (std::uint16_t lane = 0; lane < ChartLaneCount && written < bytes; ++lane) {
                OjnPackage p = package(m, static_cast<std::uint16_t>(ojn_channel::FirstLane + lane), 192);
                for (auto& cell : p.cells)
                    cell = {static_cast<std::uint8_t>(1 + lane), 0, 0, 0};
                add(std::move(p));
            }
            break;
        }
    }
    return section;
}

void writeOjn(const std::filesystem::path& path, const std::vector<OjnPackage>& section)
{
    std::vector<std::uint8_t> bytes;
    for (const OjnPackage& p : section) {
        OjnPackageHeader header;
        header.measure = p.measure;
        header.channel = p.channel;
        header.cellCount = static_cast<std::uint16_t>(p.cells.size());
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&header);
        bytes.insert(bytes.end(), raw, raw + sizeof header);
        for (const auto& cell : p.cells)
            bytes.insert(bytes.end(), cell.begin(), cell.end());
    }
    OjnHeader header = MakeEmptyOjnHeader();
    header.bpm = 150.0f;
    const auto end = static_cast<std::int32_t>(OjnHeaderSize + bytes.size());
    header.noteOffset = {OjnHeaderSize, end, end};
    header.pictureOffset = end;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Seconds that `tarnwell-cli` takes with `args`, its output thrown away.
double cliSeconds(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv{const_cast<char*>(TARNWELL_CLI_PATH)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void damagedFiles(const std::vector<std::size_t>& sizes)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench-chart-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::printf("damaged OJN files: reading and timing / drawing EX / PNG of it; whole inspect / inspect --png "
                "(goal: each within 1 s)\n");
    for (const std::size_t mb : sizes)
        for (const Damage damage : {Damage::BigTempoPackages, Damage::TempoInOneMeasure, Damage::SmallTempoPackages,
                                    Damage::NotesEverywhere, Damage::TinyTempo}) {
            const std::filesystem::path file = dir / "damaged.ojn";
            writeOjn(file, damagedSection(damage, mb << 20));
            const auto seconds = [](auto work) {
                const auto start = std::chrono::steady_clock::now();
                work();
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            };
            ChartDocument document;
            const double load = seconds([&] { document = LoadChartDocument(file.string()); });
            QImage picture;
            const double draw = seconds([&] { picture = DrawChartPicture(document, {.difficulty = 0}); });
            const double encode = seconds([&] {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                picture.save(&buffer, "PNG");
            });
            const double inspect = cliSeconds({"inspect", file.string()});
            const double inspectPng = cliSeconds({"inspect", file.string(), "--png", (dir / "p.png").string()});
            std::printf("%3zu MB, %-26s %.2f / %.2f / %.2f s (%d x %d pixels); %.2f / %.2f s%s\n", mb,
                        DamageNames[static_cast<int>(damage)], load, draw, encode, picture.width(), picture.height(),
                        inspect, inspectPng, document.difficulties[0].cutBefore ? "; drawn in part" : "");
            std::fflush(stdout);
        }
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const std::set<int> samples = [] {
        std::set<int> numbers;
        for (int i = 0; i < 190; ++i) // a few notes play samples the container lacks
            numbers.insert(i);
        return numbers;
    }();
    ChartDocument document;
    document.title = "Four minutes";
    std::array<std::vector<OjnPackage>, 3> charts{fourMinuteChart(1), fourMinuteChart(2), fourMinuteChart(3)};
    for (std::size_t d = 0; d < 3; ++d) {
        document.levels[d] = static_cast<int>(d) * 5 + 3;
        document.difficulties[d] = TimeChart(charts[d], 150.0, samples);
    }
    const ChartTiming& timing = document.difficulties[0];
    std::printf("chart: %.1f s, %d notes (%zu bars), %zu measures, %zu tempo changes, %d silent notes\n",
                timing.endSeconds, ChartNoteCount(timing), timing.notes.size(), timing.measures.size(),
                timing.tempoChanges.size(), timing.missingSampleNotes);

    constexpr int Runs = 9;
    const Figure timed = best(Runs, [&] { (void)TimeChart(charts[0], 150.0, samples); });
    QImage picture;
    const ChartPictureOptions alone{.difficulty = 0};
    const Figure one = best(Runs, [&] { picture = DrawChartPicture(document, alone); });
    std::printf("one difficulty, %d x %d pixels: timing %.2f ms, drawing %.2f ms (elapsed %.2f ms; first run "
                "%.2f ms, elapsed %.2f ms); goal under 100 ms\n",
                picture.width(), picture.height(), timed.cpuMs, one.cpuMs, one.elapsedMs, one.firstCpuMs,
                one.firstElapsedMs);
    const Figure three = best(Runs, [&] { picture = DrawChartPicture(document); });
    std::printf("three difficulties, %d x %d pixels: drawing %.2f ms (elapsed %.2f ms; first run %.2f ms, "
                "elapsed %.2f ms)\n",
                picture.width(), picture.height(), three.cpuMs, three.elapsedMs, three.firstCpuMs,
                three.firstElapsedMs);
    QByteArray png;
    const Figure encoded = best(3, [&] {
        png.clear();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    });
    std::printf("PNG of the three: %lld bytes, encoding %.2f ms (elapsed %.2f ms)\n",
                static_cast<long long>(png.size()), encoded.cpuMs, encoded.elapsedMs);
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::atoi(argv[i])));
    damagedFiles(sizes.empty() ? std::vector<std::size_t>{20, 100} : sizes);
    if (one.cpuMs >= 100.0) {
        std::printf("  drawing is above the goal of 100 ms\n");
        return 1;
    }
    return 0;
}
