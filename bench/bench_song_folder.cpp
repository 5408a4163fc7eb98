// Converts whole song folders as the `song` command does (the folder planned,
// its charts read, one sample table for the song, both banks packed):
// 1. 1,000 Ogg Vorbis samples (0.2 to 1 s, mono and stereo) and three 7-key
//    charts that number their #WAV tables differently, against a plain copy
//    of the folder's bytes into another folder, flushed to the disk as the
//    conversion flushes its two files (best of the rounds; the page cache is
//    left warm for both, earlier writes are flushed before each timing), and
//    the conversion's peak memory growth; then the conversion of the same
//    song with one chart naming its files in capitals, and with the charts
//    naming ".wav" for the ".ogg" files, as real songs do.
// 2. 200 WAV samples (about 1 MB each) named by the charts, which the
//    conversion transcodes to Ogg Vorbis, against `oggenc -q 5` on the same
//    files, with the goals of bench_convert_samples (see TranscodeBench.h).
// Arguments (optional): the number of Ogg Vorbis samples (default 1000), of
// WAV samples (default 200; 0 skips the second case), each at most 1000, and
// of rounds of the first case (default 3).
#include "TranscodeBench.h"
#include "audio/OggVorbisEncoder.h"
#include "bms/CalculationsUnit.h"
#include "convert/ConversionRun.h"
#include "convert/SongSamples.h"
#include "core/LogSink.h"
#include "formats/M30Reader.h"
#include "song/SongFolder.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarnwell::bench::Figures;
using tarnwell::bench::loadAverage;
using tarnwell::bench::measuredInChild;
using tarnwell::bench::processorSeconds;

namespace {

constexpr int DistinctOggSamples = 40;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::string code(int value)
{
    return {tarnwell::CodeAlphabet[static_cast<std::size_t>(value / 36)],
            tarnwell::CodeAlphabet[static_cast<std::size_t>(value % 36)]};
}

std::string measureNumber(int measure)
{
    const std::string digits = std::to_string(measure % 1000);
    return std::string(3 - digits.size(), '0') + digits;
}

// A short drum-like sound with noise, `seconds` long: real bits for the
// encoder, as a chart's key sounds are.
std::vector<std::uint8_t> encodeOggSample(unsigned seed, int channels, double seconds)
{
    tarnwell::OggVorbisEncoder encoder(channels, 44100, 0.5f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double frequency = 80.0 + 40.0 * (seed % 17);
    const long frames = std::lround(44100 * seconds);
    std::vector<float> block(static_cast<std::size_t>(channels) * 4096);
    for (long done = 0; done < frames; done += 4096) {
        const long n = std::min<long>(4096, frames - done);
        for (long i = 0; i < n; ++i) {
            const double t = double(done + i) / 44100;
            const double envelope = std::exp(-6.0 * t);
            const float tone = float(0.4 * envelope * std::sin(2 * M_PI * frequency * t));
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(channels * i + c)] = tone + float(0.15 * envelope) * noise(random);
        }
        encoder.write(block.data(), n);
    }
    return encoder.finish();
}

// Three 7-key charts over the same files: the first `laneFiles` files are
// played on the keys (with #LNOBJ long notes), the rest only in the
// background, on layered channel 01 lines; some measures are shortened.
// How the charts write the file names.
enum class Names {
    AsOnDisk,
    // The NORMAL chart writes them in capitals, as charts made on Windows
    // often do (found case-insensitively).
    NormalInCapitals,
    // Every chart names ".wav" files that the folder holds as ".ogg", as
    // songs whose samples were compressed after charting do (found by
    // other extensions).
    WavForOgg,
};

// Each chart numbers the files with codes of its own.
void writeCharts(const fs::path& folder, const std::vector<std::string>& names, int laneFiles, Names style)
{
    const int total = static_cast<int>(names.size());
    const int backgroundFiles = total - laneFiles;
    const int measures = std::max({16, laneFiles / 8 + 2, backgroundFiles / 8 + 2});
    const char* lanes[] = {"11", "12", "13", "14", "15", "18", "19"};
    struct Difficulty { const char* name; int difficulty, level, notesPerMeasure; };
    const Difficulty difficulties[] = {{"EASY", 1, 3, 8}, {"NORMAL", 2, 7, 12}, {"HYPER", 3, 12, 16}};
    for (int k = 0; k < 3; ++k) {
        const Difficulty& d = difficulties[k];
        auto codeOf = [&](int file) { return 1 + 100 * k + (file + 291 * k) % total; };
        std::string chart = "#PLAYER 1\n#GENRE Trance\n#TITLE Bench Song [" + std::string(d.name)
            + "]\n#ARTIST Bench Artist\n#BPM 150\n#PLAYLEVEL " + std::to_string(d.level) + "\n#DIFFICULTY "
            + std::to_string(d.difficulty) + "\n#LNOBJ ZZ\n";
        for (int file = 0; file < total; ++file) {
            std::string name = names[static_cast<std::size_t>(file)];
            if (style == Names::NormalInCapitals && k == 1)
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
            if (style == Names::WavForOgg)
                name = fs::path(name).replace_extension(".wav").string();
            chart += "#WAV" + code(codeOf(file)) + " " + name + "\n";
        }
        int laneCursor = 0;
        int backgroundCursor = 0;
        for (int m = 1; m <= measures; ++m) {
            const std::string mmm = measureNumber(m);
            if (m % 16 == 15)
                chart += "#" + mmm + "02:0.75\n";
            // Seven lanes of 16 slots; in every eighth measure the last lane
            // holds one long note (its start, then ZZ half a measure later).
            std::vector<std::string> grid(7, std::string(32, '0'));
            const bool longNote = m % 8 == 4;
            for (int j = 0; j < d.notesPerMeasure; ++j) {
                int lane = (3 * m + j) % 7;
                if (longNote && lane == 6)
                    lane = 0;
                const int slot = j * 16 / d.notesPerMeasure;
                grid[static_cast<std::size_t>(lane)].replace(static_cast<std::size_t>(2 * slot), 2,
                                                               code(codeOf(laneCursor++ % laneFiles)));
            }
            if (longNote) {
                grid[6].replace(0, 2, code(codeOf(laneCursor++ % laneFiles)));
                grid[6].replace(16, 2, "ZZ");
            }
            for (int lane = 0; lane < 7; ++lane)
                if (grid[static_cast<std::size_t>(lane)] != std::string(32, '0'))
                    chart += "#" + mmm + lanes[lane] + ":" + grid[static_cast<std::size_t>(lane)] + "\n";
            // Two layered background lines of four sounds each.
            for (int layer = 0; layer < 2 && backgroundFiles > 0; ++layer) {
                chart += "#" + mmm + "01:";
                for (int s = 0; s < 4; ++s)
                    chart += code(codeOf(laneFiles + backgroundCursor++ % backgroundFiles));
                chart += "\n";
            }
        }
        tarnwell::test::writeText(folder / (std::to_string(k + 1) + "_" + d.name + ".bme"), chart);
    }
}

struct SongOutcome {
    bool ok = false;
    int records = 0;
    int secondBank = 0;
};

// The whole conversion of a song folder, as the `song` command runs it.
// `planning`, when given, receives the seconds spent planning the folder.
tarnwell::ConversionResult convertSong(const fs::path& song, const fs::path& output, tarnwell::LogSink& log,
                                       double* planning = nullptr)
{
    const auto start = Clock::now();
    const tarnwell::SongPlan plan = tarnwell::PlanSongFolder(song);
    tarnwell::ConversionJob job;
    tarnwell::ApplySongPlan(plan, job);
    job.songId = "100";
    job.outputFolder = output.string();
    tarnwell::DefaultValues(job, output.string());
    if (planning)
        *planning = seconds(Clock::now() - start);
    return tarnwell::RunConversion(job, log);
}

// Converts once with the log kept, prints what matters of it and checks
// the container: every sample of the table in it, in the expected banks.
SongOutcome convertAndReport(const fs::path& song, const fs::path& output)
{
    tarnwell::VectorLogSink log;
    const tarnwell::ConversionResult result = convertSong(song, output, log);
    SongOutcome outcome;
    if (result.stopped || result.ojnFailed || result.ojmFailed) {
        std::printf("FAILED: %s%s%s\n", result.stopMessage.c_str(), result.ojnError.c_str(), result.ojmError.c_str());
        return outcome;
    }
    int warnings = 0;
    for (const std::string& line : log.lines) {
        const bool warning = line.find("Warning") != std::string::npos;
        warnings += warning;
        if (line.rfind("  - ", 0) == 0 && line.find("chart") != std::string::npos)
            std::printf("  log: %s\n", line.c_str());
        else if (line.find("    Notes:") == 0 || line.find("    Samples:") == 0 || line.find("    Measures:") == 0
                 || line.find("Information:") != std::string::npos || (warning && warnings <= 5))
            std::printf("  log: %s\n", line.c_str());
    }
    const tarnwell::M30File ojm = tarnwell::ReadM30(result.ojmPath);
    outcome.records = ojm.sampleCount;
    for (const auto& record : ojm.samples)
        outcome.secondBank += record.kind == 0;
    std::printf("  %zu log lines, %d warnings; container: %d records, %d in the second bank\n", log.lines.size(),
                warnings, outcome.records, outcome.secondBank);
    outcome.ok = true;
    return outcome;
}

// Makes the files written into `folder` and its entries reach the disk.
void flushFolder(const fs::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + folder.string());
#ifdef __linux__
    // The copied files' data, all at once, then their folder entries.
    const bool flushed = syncfs(fd) == 0 && fsync(fd) == 0;
#else
    sync();
    const bool flushed = fsync(fd) == 0;
#endif
    close(fd);
    if (!flushed)
        throw std::runtime_error("cannot flush " + folder.string());
}

// Reads every file of `from` whole into one reused buffer and writes it
// under its name into `to`; then, when `flush`, makes the copies and their
// folder entries reach the disk.
void plainCopy(const fs::path& from, const fs::path& to, bool flush)
{
    std::vector<char> buffer;
    for (const auto& entry : fs::directory_iterator(from)) {
        std::FILE* in = std::fopen(entry.path().c_str(), "rb");
        if (!in)
            throw std::runtime_error("cannot read " + entry.path().string());
        std::fseek(in, 0, SEEK_END);
        buffer.resize(static_cast<std::size_t>(std::ftell(in)));
        std::fseek(in, 0, SEEK_SET);
        if (std::fread(buffer.data(), 1, buffer.size(), in) != buffer.size())
            throw std::runtime_error("cannot read " + entry.path().string());
        std::fclose(in);
        const fs::path target = to / entry.path().filename();
        std::FILE* out = std::fopen(target.c_str(), "wb");
        if (!out || std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size() || std::fclose(out) != 0)
            throw std::runtime_error("cannot write " + target.string());
    }
    if (flush)
        flushFolder(to);
}

bool oggSongCase(const fs::path& dir, int count, int rounds)
{
    const fs::path song = dir / "ogg-song";
    const fs::path output = dir / "ogg-out";
    const fs::path copy = dir / "ogg-copy";
    for (const fs::path& folder : {song, output, copy})
        fs::create_directories(folder);

    // Encoding dominates: a few dozen distinct samples under every name.
    const auto prepareStart = Clock::now();
    std::vector<std::vector<std::uint8_t>> distinct;
    for (int i = 0; i < DistinctOggSamples; ++i)
        distinct.push_back(encodeOggSample(unsigned(i), 1 + i % 2, 0.2 + 0.8 * (i % 10) / 9.0));
    std::vector<std::string> names;
    std::uintmax_t total = 0;
    for (int i = 0; i < count; ++i) {
        names.push_back("sound" + std::to_string(1000 + i) + ".ogg");
        const auto& bytes = distinct[static_cast<std::size_t>(i % DistinctOggSamples)];
        tarnwell::test::writeFile(song / names.back(), bytes);
        total += bytes.size();
    }
    const int laneFiles = count * 3 / 5;
    writeCharts(song, names, laneFiles, Names::AsOnDisk);
    std::printf("song of %d Ogg Vorbis samples (%.1f MB, %d on the keys, %d only in the background) and 3 charts "
                "(prepared in %.1f s; load average %s)\n",
                count, double(total) / 1e6, laneFiles, count - laneFiles, seconds(Clock::now() - prepareStart),
                loadAverage().c_str());

    const SongOutcome outcome = convertAndReport(song, output);
    bool ok = outcome.ok;
    const int expectedSecondBank = std::min(count - laneFiles, tarnwell::SongBankSize);
    const int expectedRecords = std::min(laneFiles, tarnwell::SongBankSize) + expectedSecondBank;
    if (outcome.ok && (outcome.records != expectedRecords || outcome.secondBank != expectedSecondBank)) {
        std::printf("FAILED: %d records (%d in the second bank), expected %d (%d)\n", outcome.records,
                    outcome.secondBank, expectedRecords, expectedSecondBank);
        ok = false;
    }

    std::vector<double> conversions, plannings, flushedCopies, copies;
    double conversionProcessor = 0, copyProcessor = 0;
    for (int round = 0; round < rounds; ++round) {
        tarnwell::VectorLogSink log;
        sync();
        double processor = processorSeconds();
        auto start = Clock::now();
        double planning = 0;
        convertSong(song, output, log, &planning);
        conversions.push_back(seconds(Clock::now() - start));
        plannings.push_back(planning);
        conversionProcessor += processorSeconds() - processor;

        // Each copy goes into an empty folder, as the conversion's files are
        // new ones renamed into place.
        fs::remove_all(copy);
        fs::create_directory(copy);
        sync();
        processor = processorSeconds();
        start = Clock::now();
        plainCopy(song, copy, true);
        flushedCopies.push_back(seconds(Clock::now() - start));
        copyProcessor += processorSeconds() - processor;

        fs::remove_all(copy);
        fs::create_directory(copy);
        sync();
        start = Clock::now();
        plainCopy(song, copy, false);
        copies.push_back(seconds(Clock::now() - start));
    }
    const double conversion = *std::min_element(conversions.begin(), conversions.end());
    const double flushedCopy = *std::min_element(flushedCopies.begin(), flushedCopies.end());
    const double unflushedCopy = *std::min_element(copies.begin(), copies.end());
    std::printf("song conversion: %.3f s (median %.3f)   plain copy, flushed: %.3f s (median %.3f)   ratio %.2f\n",
                conversion, tarnwell::bench::median(conversions), flushedCopy, tarnwell::bench::median(flushedCopies),
                conversion / flushedCopy);
    std::printf("of the conversion, planning the folder (charts chosen, pictures): median %.3f s\n",
                tarnwell::bench::median(plannings));
    std::printf("plain copy without the flush: %.3f s; conversion / unflushed copy %.2f\n", unflushedCopy,
                conversion / unflushedCopy);
    std::printf("processor time per round: conversion %.3f s, flushed copy %.3f s (load average %s)\n",
                conversionProcessor / rounds, copyProcessor / rounds, loadAverage().c_str());

    const long long growth = tarnwell::bench::peakMemoryGrowth([&] {
        tarnwell::VectorLogSink log;
        convertSong(song, output, log);
    });
    std::printf("conversion peak memory growth: %.1f MB\n", double(growth) / 1048576.0);

    // The same song with the charts writing the names otherwise.
    const struct { Names style; const char* what; } variants[] = {
        {Names::NormalInCapitals, "NORMAL chart naming its files in capitals"},
        {Names::WavForOgg, "charts naming .wav for the .ogg files"},
    };
    for (const auto& variant : variants) {
        writeCharts(song, names, laneFiles, variant.style);
        const SongOutcome variantOutcome = convertAndReport(song, output);
        if (!variantOutcome.ok || variantOutcome.records != outcome.records) {
            std::printf("FAILED: %d records with the %s\n", variantOutcome.records, variant.what);
            ok = false;
        }
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            tarnwell::VectorLogSink log;
            sync();
            const auto start = Clock::now();
            convertSong(song, output, log);
            times.push_back(seconds(Clock::now() - start));
        }
        const double best = *std::min_element(times.begin(), times.end());
        std::printf("song conversion, %s: %.3f s (median %.3f), ratio to the flushed copy %.2f\n", variant.what,
                    best, tarnwell::bench::median(times), best / flushedCopy);
    }
    return ok;
}

bool wavSongCase(const fs::path& dir, int count)
{
    const fs::path song = dir / "wav-song";
    const fs::path output = dir / "wav-out";
    const fs::path oggencOutput = dir / "wav-oggenc";
    for (const fs::path& folder : {song, output, oggencOutput})
        fs::create_directories(folder);

    std::vector<std::string> names;
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        names.push_back("sample" + std::to_string(1000 + i) + ".wav");
        files.push_back(song / names.back());
        tarnwell::bench::writeWavSample(files.back(), unsigned(i));
    }
    const int laneFiles = count * 3 / 5;
    writeCharts(song, names, laneFiles, Names::AsOnDisk);
    std::printf("song of %d WAV samples, %.1f MB of PCM, and 3 charts; load average %s\n", count,
                double(tarnwell::bench::folderBytes(song, ".wav")) / 1e6, loadAverage().c_str());

    const SongOutcome outcome = convertAndReport(song, output);
    if (!outcome.ok || outcome.records != count) {
        std::printf("FAILED: %d of %d samples in the container\n", outcome.records, count);
        return false;
    }
    auto convert = [&] {
        tarnwell::VectorLogSink log;
        const auto result = convertSong(song, output, log);
        if (result.stopped || result.ojnFailed || result.ojmFailed)
            throw std::runtime_error("the song conversion failed");
    };
    const Figures oneCore = measuredInChild(0, true, convert);
    std::printf("one core:  elapsed %7.2f s, processor %7.2f s, uncontended %7.2f s (load %s)\n", oneCore.elapsed,
                oneCore.processor, oneCore.uncontended, loadAverage().c_str());
    const Figures allCores = measuredInChild(-1, true, convert);
    std::printf("%u cores:   elapsed %7.2f s, processor %7.2f s, uncontended %7.2f s (load %s)\n",
                std::thread::hardware_concurrency(), allCores.elapsed, allCores.processor, allCores.uncontended,
                loadAverage().c_str());
    const Figures oggenc = measuredInChild(-1, false, [&] { tarnwell::bench::runOggenc(files, oggencOutput); });
    std::printf("oggenc:    elapsed %7.2f s, processor %7.2f s (load %s)\n", oggenc.elapsed, oggenc.processor,
                loadAverage().c_str());
    std::printf("output: ours %.1f MB (container), oggenc %.1f MB\n", double(fs::file_size(output / "o2ma100.ojm")) / 1e6,
                double(tarnwell::bench::folderBytes(oggencOutput, ".ogg")) / 1e6);
    return tarnwell::bench::printTranscodingGoals(oneCore, allCores, oggenc);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Each chart's codes run up to 200 past the sample count, below ZZ.
    const int oggCount = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 1000) : 1000;
    const int wavCount = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 1000) : 200;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    tarnwell::test::TempDir dir;
    bool ok = oggSongCase(dir.path(), oggCount, rounds);
    if (wavCount > 0) {
        std::printf("\n");
        ok = wavSongCase(dir.path(), wavCount) && ok;
    }
    return ok ? 0 : 1;
}
