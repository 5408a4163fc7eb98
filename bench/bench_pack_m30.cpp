// Packs 500 Ogg Vorbis samples (about 100 MB) into an M30 container and
// compares it with a plain copy of the same bytes into one file, measured in
// the same run (best of 3 each). Goals: packing without the flush to the disk
// takes at most 1.5 times the copy (which does not flush either), and its peak
// memory stays within the largest sample plus 32 MB. The packing time with
// the flush (the default: the file and its folder entry reach the disk) is
// printed beside it.
#include "BenchSupport.h"
#include "core/Error.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "audio/OggVorbisEncoder.h"
#include "formats/SampleRegistry.h"
#include "support/TestFiles.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarnwell::bench::loadAverage;
using tarnwell::bench::processorSeconds;

namespace {

constexpr int SampleCount = 500;
constexpr int DistinctSamples = 5;

// Noise with a slow tone, so that the encoder spends real bits on it (a pure
// tone would shrink to a few KB); about 200 KB per sample.
void encodeSample(const fs::path& path, unsigned seed)
{
    tarnwell::OggVorbisEncoder encoder(2, 44100, 0.5f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> block(2 * 4096);
    const long frames = 44100 * 8 + 4410L * seed;
    for (long done = 0; done < frames; done += 4096) {
        const long n = std::min<long>(4096, frames - done);
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                block[static_cast<std::size_t>(2 * i + c)] = noise(random);
        encoder.write(block.data(), n);
    }
    tarnwell::test::writeFile(path, encoder.finish());
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Reads every sample whole into one reused buffer and appends it to one file.
void plainCopy(const std::vector<fs::path>& files, const fs::path& target)
{
    std::FILE* out = std::fopen(target.string().c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + target.string());
    std::vector<char> buffer;
    for (const fs::path& file : files) {
        std::FILE* in = std::fopen(file.string().c_str(), "rb");
        if (!in)
            throw std::runtime_error("cannot read " + file.string());
        std::fseek(in, 0, SEEK_END);
        buffer.resize(static_cast<std::size_t>(std::ftell(in)));
        std::fseek(in, 0, SEEK_SET);
        if (std::fread(buffer.data(), 1, buffer.size(), in) != buffer.size())
            throw std::runtime_error("cannot read " + file.string());
        std::fclose(in);
        std::fwrite(buffer.data(), 1, buffer.size(), out);
    }
    if (std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + target.string());
}

// Packs once in a child process and returns the growth of its peak resident
// memory during the pack, in bytes (-1 when it cannot be measured).
long long packPeakMemory(const fs::path& folder, const tarnwell::SampleRegistry& registry)
{
    return tarnwell::bench::peakMemoryGrowth(
        [&] { tarnwell::WriteM30(folder.string(), "2", 1, registry); });
}

} // namespace

int main()
{
    tarnwell::test::TempDir dir;
    fs::create_directory(dir / "samples");
    fs::create_directory(dir / "out");

    // Encoding is slow: encode a few distinct samples of about 200 KB and
    // copy them to 500 names.
    const auto encodeStart = Clock::now();
    std::vector<fs::path> distinct;
    for (int i = 0; i < DistinctSamples; ++i) {
        const fs::path path = dir / ("distinct" + std::to_string(i) + ".ogg");
        encodeSample(path, static_cast<unsigned>(i));
        distinct.push_back(path);
    }
    std::vector<fs::path> files;
    tarnwell::SampleRegistry registry;
    std::uintmax_t total = 0;
    std::uintmax_t largest = 0;
    for (int i = 0; i < SampleCount; ++i) {
        const fs::path path = dir / "samples" / ("sample" + std::to_string(i + 1) + ".ogg");
        fs::copy_file(distinct[static_cast<std::size_t>(i % DistinctSamples)], path);
        files.push_back(path);
        registry.registerSample(i + 1, path.string());
        total += fs::file_size(path);
        largest = std::max(largest, fs::file_size(path));
    }
    std::printf("samples: %d, %.1f MB in all, largest %.1f KB (prepared in %.1f s)\n", SampleCount,
                double(total) / 1e6, double(largest) / 1e3, seconds(Clock::now() - encodeStart));

    double bestPack = 1e9;
    double bestFlushedPack = 1e9;
    double bestCopy = 1e9;
    double packProcessor = 0;
    double copyProcessor = 0;
    int packed = 0;
    int flushedPacked = 0;
    // Each timing starts with earlier writes flushed, so that neither run
    // pays for the write-back of the other's file.
    for (int round = 0; round < 3; ++round) {
        sync();
        double processor = processorSeconds();
        auto start = Clock::now();
        plainCopy(files, dir / "out" / "copy.bin");
        bestCopy = std::min(bestCopy, seconds(Clock::now() - start));
        copyProcessor += processorSeconds() - processor;

        packed = 0;
        sync();
        processor = processorSeconds();
        start = Clock::now();
        tarnwell::WriteM30((dir / "out").string(), "1", 1, registry, [&] { ++packed; }, {}, nullptr, {},
                           tarnwell::Durability::NoFlush);
        bestPack = std::min(bestPack, seconds(Clock::now() - start));
        packProcessor += processorSeconds() - processor;

        flushedPacked = 0;
        sync();
        start = Clock::now();
        tarnwell::WriteM30((dir / "out").string(), "1", 1, registry, [&] { ++flushedPacked; });
        bestFlushedPack = std::min(bestFlushedPack, seconds(Clock::now() - start));
    }
    const double ratio = bestPack / bestCopy;
    std::printf("pack (scrambled, %d samples): %.3f s   plain copy: %.3f s   ratio %.2f (goal <= 1.50)\n",
                packed, bestPack, bestCopy, ratio);
    std::printf("pack with the flush to the disk (file and folder): %.3f s, without: %.3f s (flush %+.3f s)\n",
                bestFlushedPack, bestPack, bestFlushedPack - bestPack);
    std::printf("processor time per round: pack %.3f s, copy %.3f s (load average %s)\n",
                packProcessor / 3, copyProcessor / 3, loadAverage().c_str());

    const long long growth = packPeakMemory(dir / "out", registry);
    const long long budget = static_cast<long long>(largest) + 32ll * 1024 * 1024;
    std::printf("pack peak memory growth: %.1f MB (goal <= largest sample + 32 MB = %.1f MB)\n",
                double(growth) / 1048576.0, double(budget) / 1048576.0);

    bool ok = true;
    if (packed != SampleCount || flushedPacked != SampleCount) {
        std::printf("FAILED: packed %d (with the flush %d) of %d samples\n", packed, flushedPacked, SampleCount);
        ok = false;
    }
    if (ratio > 1.5) {
        std::printf("FAILED: packing is slower than 1.5 x the copy\n");
        ok = false;
    }
    if (growth < 0 || growth > budget) {
        std::printf("FAILED: peak memory %s\n", growth < 0 ? "could not be measured" : "over budget");
        ok = false;
    }
    return ok ? 0 : 1;
}
