// Damaged WAV and MP3 files packed with conversion on: nothing crashes or
// leaks (the suite also runs under AddressSanitizer), and every registered
// sample is either in the container or named in its own log line.
// TARNWELL_ROBUSTNESS_FILES sets how many damaged files are made (100 here;
// the full run uses 1000).
#include "formats/M30Reader.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int fileCount()
{
    const char* text = std::getenv("TARNWELL_ROBUSTNESS_FILES");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 100;
}

// The damages, taken in turn.
enum class Damage { FlipBytes, Truncate, ScrambleHeader, ExtremeWavField, TruncateAndFlip };
constexpr int DamageCount = 5;

void put32(Bytes& bytes, std::size_t at, std::uint32_t value, int width)
{
    for (int i = 0; i < width && at + i < bytes.size(); ++i)
        bytes[at + i] = std::uint8_t(value >> (8 * i));
}

Bytes damaged(Bytes bytes, Damage damage, std::mt19937& random)
{
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto flip = [&](int times) {
        for (int i = 0; i < times && !bytes.empty(); ++i)
            bytes[below(bytes.size())] ^= std::uint8_t(1 + below(255));
    };
    switch (damage) {
    case Damage::FlipBytes:
        flip(1 + int(below(40)));
        break;
    case Damage::Truncate:
        bytes.resize(below(bytes.size()));
        break;
    case Damage::ScrambleHeader:
        for (std::size_t i = 0, n = std::min<std::size_t>(bytes.size(), 64); i < n; ++i)
            if (below(4) == 0)
                bytes[i] = std::uint8_t(below(256));
        break;
    case Damage::ExtremeWavField: {
        // RIFF size, fmt size, format tag, channels, rate, byte rate, block
        // align, bits per sample, data size (of a plain 44-byte WAV header;
        // an MP3 gets the same bytes at these places).
        const std::pair<std::size_t, int> fields[] = {{4, 4}, {16, 4}, {20, 2}, {22, 2}, {24, 4},
                                                      {28, 4}, {32, 2}, {34, 2}, {40, 4}};
        const std::uint32_t extremes[] = {0, 1, 3, 7, 0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        const auto [at, width] = fields[below(std::size(fields))];
        put32(bytes, at, extremes[below(std::size(extremes))], width);
        break;
    }
    case Damage::TruncateAndFlip:
        bytes.resize(below(bytes.size()) + 1);
        flip(1 + int(below(8)));
        break;
    }
    return bytes;
}

TEST(DamagedSamples, EachIsConvertedOrLeftOutWithALogLineNamingIt)
{
    test::TempDir dir;
    const std::pair<const char*, Bytes> originals[] = {
        {".wav", [&] { test::makeWav(dir / "m.wav", 1, 4000, 22050); return test::readFile(dir / "m.wav"); }()},
        {".wav", [&] { test::makeWav(dir / "s.wav", 2, 3000); return test::readFile(dir / "s.wav"); }()},
        {".mp3", [&] { test::makeMp3(dir / "m.mp3", 1, 4000); return test::readFile(dir / "m.mp3"); }()},
        {".mp3", [&] { test::makeMp3(dir / "s.mp3", 2, 3000, 32000); return test::readFile(dir / "s.mp3"); }()},
    };
    std::mt19937 random(20261213);

    const int total = fileCount();
    constexpr int Batch = 500; // of the 999 sample slots
    int converted = 0, leftOut = 0;
    for (int first = 0; first < total; first += Batch) {
        const fs::path folder = dir / ("batch" + std::to_string(first));
        fs::create_directory(folder);
        SampleRegistry samples;
        std::map<int, std::string> paths; // slot -> path
        const int count = std::min(Batch, total - first);
        for (int i = 0; i < count; ++i) {
            const auto& [extension, bytes] = originals[std::size_t(first + i) % std::size(originals)];
            const auto damage = Damage((first + i) / int(std::size(originals)) % DamageCount);
            const fs::path path = folder / ("damaged" + std::to_string(first + i) + extension);
            test::writeFile(path, damaged(bytes, damage, random));
            samples.registerSample(i + 1, path.string());
            paths[i + 1] = path.string();
        }

        VectorLogSink log;
        const M30PackStats stats = WriteM30(folder.string(), "1", first / Batch % 2, samples, {},
                                            {.convertOtherFormats = true}, &log);
        EXPECT_EQ(stats.packed + stats.converted + stats.unsupported, count);
        EXPECT_EQ(stats.notFound, 0);
        EXPECT_EQ(int(log.lines.size()), stats.unsupported);

        M30File file = ReadM30((folder / "o2ma1.ojm").string());
        ASSERT_EQ(file.sampleCount, stats.packed + stats.converted);
        for (M30SampleRecord& record : file.samples) {
            ASSERT_TRUE(paths.erase(record.reference + 1)) << record.reference;
            ASSERT_TRUE(Descramble(record.data, file.encryption));
            const OggVorbisProbe probe = ProbeOggVorbis(record.data);
            EXPECT_TRUE(probe.valid) << record.name;
            EXPECT_EQ(record.decodedBytes, std::int32_t(std::uint32_t(probe.frames) * std::uint32_t(probe.channels) * 2u))
                << record.name;
        }
        // What is not in the container has its own line, naming its file.
        for (const auto& [slot, path] : paths) {
            const std::string named = "  Warning: Sample " + std::to_string(slot) + " \"" + path + "\" was left out: ";
            EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                    [&](const std::string& line) { return line.rfind(named, 0) == 0; }), 1)
                << path;
        }
        converted += stats.converted;
        leftOut += stats.unsupported;
    }
    std::printf("%d damaged files: %d converted, %d left out\n", total, converted, leftOut);
    // Both outcomes occur, or the damage is not reaching the decoder.
    EXPECT_GT(converted, 0);
    EXPECT_GT(leftOut, 0);
}

} // namespace
} // namespace tarnwell
