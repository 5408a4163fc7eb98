// Drawing time of the chart picture: a four-minute chart of 3,000 notes
// (150 measures at 150 BPM, one in ten a long note, a tempo change every 16
// measures), timed from its packages and drawn at 60 pixels per second; once
// alone and once as each of the three difficulties side by side. Prints the
// best of several runs in processor time (the machine is shared with builds)
// with the elapsed time and the first run beside it, and the PNG encoding for comparison (ours,
// and Qt's writer beside it); exits non-zero when drawing the one difficulty takes 100 ms or more.
// Then damaged OJN files of 20 and 100 MB (or the sizes given as arguments,
// in MB; --keep leaves the files on disk), written to disk: millions of
// tempo cells in packages of 65,535 (one measure each, or all in measure 0)
// or of 192 over many measures, lane notes in every cell, a tempo of 4.2e-44
// before measures of notes, 13 million empty packages, three difficulties of
// notes, and notes whose last package runs past the file's end. Prints for
// each, in processor time, the reading and timing (LoadChartDocument), the
// drawing of its EX difficulty and of all three (DrawChartPicture, what the
// window's Chart page does), the PNG encoding of each (EncodePng), and the whole
// `tarnwell-cli inspect`, `inspect --json` and `inspect --png` runs (goal:
// each within a second).
#include "chartview/ChartPicture.h"
#include "chartview/PngFile.h"

#include "formats/OjnHeader.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>

#include <sys/resource.h>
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
std::vector<OjnPackage> fourMinuteChart(unsigned seed, int measures = Measures)
{
    std::mt19937 random(seed);
    std::vector<OjnPackage> chart;
    for (int m = 0; m < measures; ++m) {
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

enum class Damage {
    BigTempoPackages,
    TempoInOneMeasure,
    SmallTempoPackages,
    NotesEverywhere,
    TinyTempo,
    EmptyPackages,
    ThreeDifficulties,
    CountPastEnd,
};
const char* const DamageNames[] = {"tempo, 65,535 a measure", "tempo, all in measure 0", "tempo, 192 a measure",
                                   "notes in every cell",     "tempo 4.2e-44, then notes", "empty packages",
                                   "notes, three difficulties", "cell count past the end"};

// A note section of damaged packages of about `bytes` bytes, written as a
// file holds it.
NotePackageStream damagedSection(Damage damage, std::size_t bytes)
{
    NotePackageStream section;
    section.reserve(bytes + NotePackageSize(65535));
    std::vector<std::uint32_t> cells;
    if (damage == Damage::TinyTempo) {
        const std::uint32_t tempo = FloatCell(4.2e-44f);
        AppendNotePackage(section, 0, ojn_channel::Tempo, {&tempo, 1});
    }
    for (std::int32_t m = 0; section.size() < bytes; ++m) {
        switch (damage) {
        case Damage::BigTempoPackages:
        case Damage::TempoInOneMeasure:
        case Damage::SmallTempoPackages: {
            cells.resize(damage == Damage::SmallTempoPackages ? 192 : 65535);
            for (std::size_t c = 0; c < cells.size(); ++c)
                cells[c] = FloatCell(100.0f + static_cast<float>((c * 7 + static_cast<std::size_t>(m)) % 97));
            AppendNotePackage(section, damage == Damage::TempoInOneMeasure ? 0 : m, ojn_channel::Tempo, cells);
            break;
        }
        case Damage::NotesEverywhere:
        case Damage::TinyTempo:
        case Damage::ThreeDifficulties:
        case Damage::CountPastEnd:
            for (std::uint16_t lane = 0; lane < ChartLaneCount && section.size() < bytes; ++lane) {
                cells.assign(192, SampleCell(static_cast<std::uint16_t>(1 + lane), OjnNoteType::Normal));
                AppendNotePackage(section, m, static_cast<std::uint16_t>(ojn_channel::FirstLane + lane), cells);
            }
            break;
        case Damage::EmptyPackages:
            // 13 million heads of background packages without a cell, over
            // every measure a picture draws.
            AppendNotePackage(section, m % ChartMeasureLimit, ojn_channel::FirstBackground, {});
            break;
        }
    }
    if (damage == Damage::CountPastEnd)
        section.resize(section.size() - 2); // the last package's cells run past the end
    return section;
}

// An OJN file of a header at 150 BPM and three note sections, one after the other.
void WriteOjnOfSections(const std::filesystem::path& path, const std::array<NotePackageStream, 3>& sections)
{
    OjnHeader header = MakeEmptyOjnHeader();
    header.bpm = 150.0f;
    std::int32_t offset = OjnHeaderSize;
    for (std::size_t d = 0; d < 3; ++d) {
        header.noteOffset[d] = offset;
        offset += static_cast<std::int32_t>(sections[d].size());
    }
    header.pictureOffset = offset;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    for (const NotePackageStream& section : sections)
        out.write(reinterpret_cast<const char*>(section.data()), static_cast<std::streamsize>(section.size()));
}

void writeOjn(const std::filesystem::path& path, Damage damage, std::size_t bytes)
{
    std::array<NotePackageStream, 3> sections;
    if (damage == Damage::ThreeDifficulties)
        sections.fill(damagedSection(damage, bytes / 3));
    else
        sections[0] = damagedSection(damage, bytes);
    WriteOjnOfSections(path, sections);
}

// The processor and elapsed seconds that `tarnwell-cli` takes with `args`,
// its output thrown away.
struct Run {
    double cpu = 0, elapsed = 0;
};

Run cliRun(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv{const_cast<char*>(TARNWELL_CLI_PATH)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return run;
}

// Processor seconds of `work` (the machine is shared: elapsed time says
// more about the others).
template <typename Work>
double cpuSeconds(Work work)
{
    const std::clock_t start = std::clock();
    work();
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

// A chart as a conversion writes it, long enough (10 minutes, 375 measures
// a difficulty) for the tallest picture: what `inspect --png` costs on a
// file that is not damaged, beside the damaged ones.
void longChart(const std::filesystem::path& dir)
{
    const std::filesystem::path file = dir / "long.ojn";
    std::array<NotePackageStream, 3> sections;
    for (std::size_t d = 0; d < 3; ++d)
        for (const OjnPackage& p : fourMinuteChart(static_cast<unsigned>(d + 1), 375)) {
            std::vector<std::uint32_t> cells;
            for (std::size_t c = 0; c < p.cells.size(); ++c)
                cells.push_back(ViewOf(p).cellAt(c));
            AppendNotePackage(sections[d], p.measure, p.channel, cells);
        }
    WriteOjnOfSections(file, sections);
    const ChartDocument document = LoadChartDocument(file.string());
    QImage three;
    const double draw = cpuSeconds([&] { three = DrawChartPicture(document); });
    QByteArray bytes;
    const double encode = cpuSeconds([&] { bytes = EncodePng(three); });
    const Run inspectPng = cliRun({"inspect", file.string(), "--png", (dir / "p.png").string()});
    std::printf("a 10-minute chart of three difficulties, not damaged (%lld bytes): drawing the three %.2f s, PNG of "
                "them %.2f s (%d x %d pixels, %lld bytes); whole inspect --png %.2f s\n",
                static_cast<long long>(std::filesystem::file_size(file)), draw, encode, three.width(), three.height(),
                static_cast<long long>(bytes.size()), inspectPng.cpu);
}

void damagedFiles(const std::vector<std::size_t>& sizes, bool keep)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench-chart-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    longChart(dir);
    std::printf("damaged OJN files, processor seconds: reading and timing (LoadChartDocument) / drawing EX "
                "(DrawChartPicture) / PNG of it / drawing the three / PNG of them; whole inspect / --json / "
                "--png (goal: each within 1 s)\n");
    for (const std::size_t mb : sizes)
        for (int kind = 0; kind <= static_cast<int>(Damage::CountPastEnd); ++kind) {
            const auto damage = static_cast<Damage>(kind);
            const std::filesystem::path file = dir / (keep ? "damaged-" + std::to_string(mb) + "-" + std::to_string(kind) + ".ojn" : "damaged.ojn");
            writeOjn(file, damage, mb << 20);
            const auto png = [](const QImage& image) { (void)EncodePng(image); };
            ChartDocument document;
            std::string error;
            const double load = cpuSeconds([&] {
                try {
                    document = LoadChartDocument(file.string());
                } catch (const std::exception& e) {
                    error = e.what();
                }
            });
            QImage one, three;
            const double drawOne = cpuSeconds([&] { one = DrawChartPicture(document, {.difficulty = 0}); });
            const double encodeOne = cpuSeconds([&] { png(one); });
            const double drawThree = cpuSeconds([&] { three = DrawChartPicture(document); });
            const double encodeThree = cpuSeconds([&] { png(three); });
            const Run inspect = cliRun({"inspect", file.string()});
            const Run json = cliRun({"inspect", file.string(), "--json"});
            const Run inspectPng = cliRun({"inspect", file.string(), "--png", (dir / "p.png").string()});
            std::printf("%3zu MB, %-26s %.2f / %.2f / %.2f / %.2f / %.2f s (%d x %d pixels); %.2f / %.2f / %.2f s "
                        "(elapsed %.2f / %.2f / %.2f s)%s%s\n",
                        mb, DamageNames[kind], load, drawOne, encodeOne, drawThree, encodeThree, three.width(),
                        three.height(), inspect.cpu, json.cpu, inspectPng.cpu, inspect.elapsed, json.elapsed,
                        inspectPng.elapsed, document.difficulties[0].cutBefore ? "; drawn in part" : "",
                        error.empty() ? "" : "; not an OJN file");
            std::fflush(stdout);
        }
    if (keep)
        std::printf("files kept in %s\n", dir.c_str());
    else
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
    QByteArray png, qtPng;
    const Figure encoded = best(3, [&] { png = EncodePng(picture); });
    const Figure qtEncoded = best(3, [&] {
        qtPng.clear();
        QBuffer buffer(&qtPng);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    });
    std::printf("PNG of the three: %lld bytes, encoding %.2f ms (elapsed %.2f ms); Qt's writer %lld bytes, %.2f ms "
                "(elapsed %.2f ms)\n",
                static_cast<long long>(png.size()), encoded.cpuMs, encoded.elapsedMs,
                static_cast<long long>(qtPng.size()), qtEncoded.cpuMs, qtEncoded.elapsedMs);
    std::vector<std::size_t> sizes;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keep")
            keep = true;
        else
            sizes.push_back(static_cast<std::size_t>(std::atoi(argv[i])));
    }
    damagedFiles(sizes.empty() ? std::vector<std::size_t>{20, 100} : sizes, keep);
    if (one.cpuMs >= 100.0) {
        std::printf("  drawing is above the goal of 100 ms\n");
        return 1;
    }
    return 0;
}
