#include "core/Error.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "formats/OggVorbisInfo.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

struct Record {
    M30SampleHeader header;
    Bytes data;
};

struct Container {
    M30Header header;
    std::vector<Record> records;
};

Container readContainer(const fs::path& path)
{
    const Bytes bytes = test::readFile(path);
    Container container{};
    EXPECT_GE(bytes.size(), sizeof(M30Header));
    if (bytes.size() < sizeof(M30Header))
        return container;
    std::memcpy(&container.header, bytes.data(), sizeof(M30Header));
    std::size_t offset = sizeof(M30Header);
    while (offset + sizeof(M30SampleHeader) <= bytes.size()) {
        Record record{};
        std::memcpy(&record.header, bytes.data() + offset, sizeof(M30SampleHeader));
        offset += sizeof(M30SampleHeader);
        const auto size = static_cast<std::size_t>(static_cast<std::int32_t>(record.header.size));
        EXPECT_LE(offset + size, bytes.size());
        if (offset + size > bytes.size())
            break;
        record.data.assign(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + size));
        offset += size;
        container.records.push_back(std::move(record));
    }
    EXPECT_EQ(offset, bytes.size());
    return container;
}

std::string nameOf(const M30SampleHeader& header)
{
    return std::string(header.name, strnlen(header.name, sizeof header.name));
}

Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The samples of these tests, made once: real Ogg Vorbis files and broken ones.
class M30WriterTest : public ::testing::Test {
protected:
    static constexpr long MonoFrames = 11025;
    static constexpr long StereoFrames = 7000;

    static void SetUpTestSuite()
    {
        samples_ = new TempDir;
        test::makeOggVorbis(*samples_ / "mono.ogg", 1, MonoFrames);
        test::makeOggVorbis(*samples_ / "Stereo.ogg", 2, StereoFrames);
        test::makeOggVorbis(*samples_ / "silent.ogg", 2, 0);
        test::makeWav(*samples_ / "kick.wav", 1, 1000);
        test::writeFile(*samples_ / "random.ogg", randomBytes(3000, 7));
        Bytes mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB, 0x90, 0x64};
        const Bytes tail = randomBytes(2000, 8);
        mp3.insert(mp3.end(), tail.begin(), tail.end());
        test::writeFile(*samples_ / "song.ogg", mp3);
        const Bytes mono = test::readFile(*samples_ / "mono.ogg");
        test::writeFile(*samples_ / "truncated.ogg", Bytes(mono.begin(), mono.begin() + 40));
    }
    static void TearDownTestSuite()
    {
        delete samples_;
        samples_ = nullptr;
    }

    static fs::path sample(const std::string& name) { return *samples_ / name; }

    TempDir out;
    static TempDir* samples_;
};

TempDir* M30WriterTest::samples_ = nullptr;

TEST_F(M30WriterTest, WritesOnlyTheHeaderWhenNothingIsPacked)
{
    SampleRegistry empty;
    SampleRegistry noOgg;
    noOgg.registerSample(1, sample("kick.wav").string());
    for (const SampleRegistry* registry : {&empty, &noOgg}) {
        WriteM30(out.path().string(), "100", 0, *registry);
        const Bytes expected = {0x4D, 0x33, 0x30, 0x00, 0x00, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                28,   0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0};
        EXPECT_EQ(test::readFile(out / "o2ma100.ojm"), expected);
    }
}

TEST_F(M30WriterTest, PacksValidOggSamplesInRegistryOrder)
{
    SampleRegistry registry;
    registry.registerSample(5, sample("Stereo.ogg").string());
    registry.registerSample(1, sample("kick.wav").string());
    // As a chart import builds it: upper-cased, looked up ignoring case.
    registry.registerSample(2, (samples_->path() / "MONO.OGG").string());
    registry.registerSample(3, (samples_->path() / "missing.ogg").string());
    registry.registerSample(4, sample("random.ogg").string());
    registry.registerSample(6, sample("song.ogg").string());
    registry.registerSample(7, sample("truncated.ogg").string());
    registry.registerSample(9, sample("silent.ogg").string());
    test::writeFile(out / "gone.ogg", test::readFile(sample("mono.ogg")));
    registry.registerSample(8, (out / "gone.ogg").string());
    fs::remove(out / "gone.ogg");

    int steps = 0;
    WriteM30(out.path().string(), "007", 0, registry, [&] { ++steps; });
    EXPECT_EQ(steps, registry.count()); // one step per registered sample, packed or not

    const fs::path file = out / "o2ma007.ojm";
    const Container c = readContainer(file);
    EXPECT_EQ(std::memcmp(c.header.signature, "M30", 4), 0);
    EXPECT_EQ(c.header.version, 0x30000);
    EXPECT_EQ(c.header.encryption, 0);
    EXPECT_EQ(c.header.sampleCount, 3);
    EXPECT_EQ(c.header.dataOffset, 28);
    EXPECT_EQ(c.header.reserved, 0);

    const struct {
        const char* file;
        const char* name;
        std::int32_t reference;
        std::int32_t decodedBytes;
    } expected[] = {
        {"Stereo.ogg", "Stereo", 4, StereoFrames * 4},
        {"mono.ogg", "MONO", 1, MonoFrames * 2},
        {"silent.ogg", "silent", 8, -4}, // no audio frames: -2 x channels
    };
    ASSERT_EQ(c.records.size(), std::size(expected));
    std::int64_t payload = 0;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        const M30SampleHeader& h = c.records[i].header;
        const Bytes original = test::readFile(sample(expected[i].file));
        EXPECT_EQ(nameOf(h), expected[i].name);
        EXPECT_EQ(h.size, static_cast<std::int32_t>(original.size()));
        EXPECT_EQ(h.sampleKind, 5);
        EXPECT_EQ(h.sampleSubKind, 2);
        EXPECT_EQ(h.sampleFlag, 1);
        EXPECT_EQ(h.reference, expected[i].reference);
        EXPECT_EQ(h.decodedBytes, expected[i].decodedBytes) << expected[i].file;
        EXPECT_TRUE(c.records[i].data == original) << expected[i].file;
        payload += 52 + static_cast<std::int64_t>(original.size());
    }
    EXPECT_EQ(c.header.payloadSize, payload);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), 28 + payload);
}

TEST_F(M30WriterTest, LeavesNothingOfSamplesThatAreNotOggVorbis)
{
    // Invalid samples between, and after the last, valid ones.
    SampleRegistry registry;
    registry.registerSample(1, sample("song.ogg").string());
    registry.registerSample(2, sample("mono.ogg").string());
    registry.registerSample(3, sample("random.ogg").string());
    registry.registerSample(4, sample("truncated.ogg").string());
    for (int option : {0, 1}) {
        WriteM30(out.path().string(), "3", option, registry);
        const Container c = readContainer(out / "o2ma3.ojm");
        ASSERT_EQ(c.records.size(), 1u);
        EXPECT_EQ(c.records[0].header.reference, 1);
        const auto expectedSize = 28 + 52 + fs::file_size(sample("mono.ogg"));
        EXPECT_EQ(c.header.payloadSize, static_cast<std::int32_t>(expectedSize - 28));
        EXPECT_EQ(fs::file_size(out / "o2ma3.ojm"), expectedSize);
    }
}

TEST_F(M30WriterTest, ScramblesWholeGroupsOfFourWithNami)
{
    const struct {
        Bytes plain;
        Bytes scrambled;
    } cases[] = {
        {{}, {}},
        {{1, 2, 3}, {1, 2, 3}},
        {{0, 0, 0, 0}, {0x6E, 0x61, 0x6D, 0x69}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x6E, 0x60, 0x6F, 0x6A, 0x6A, 0x64, 0x6B, 0x6E, 8, 9}},
    };
    for (const auto& c : cases) {
        Bytes data = c.plain;
        ScrambleM30Nami(data.data(), data.size());
        EXPECT_EQ(data, c.scrambled);
        ScrambleM30Nami(data.data(), data.size());
        EXPECT_EQ(data, c.plain);
    }
}

TEST_F(M30WriterTest, WritesScrambledSamplesThatDescrambleToTheFile)
{
    SampleRegistry registry;
    registry.registerSample(12, sample("mono.ogg").string());
    registry.registerSample(3, sample("Stereo.ogg").string());
    for (int option : {1, 2}) {
        WriteM30(out.path().string(), "1", option, registry);
        const Container c = readContainer(out / "o2ma1.ojm");
        EXPECT_EQ(c.header.encryption, 16);
        ASSERT_EQ(c.records.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const Bytes original = test::readFile(sample(i == 0 ? "mono.ogg" : "Stereo.ogg"));
            const Bytes& data = c.records[i].data;
            ASSERT_EQ(data.size(), original.size());
            const std::uint8_t key[4] = {'n', 'a', 'm', 'i'};
            const std::size_t whole = original.size() - original.size() % 4;
            for (std::size_t b = 0; b < original.size(); ++b) {
                const std::uint8_t want = b < whole ? original[b] ^ key[b % 4] : original[b];
                ASSERT_EQ(data[b], want) << "byte " << b << " of record " << i;
            }
            Bytes descrambled = data;
            ScrambleM30Nami(descrambled.data(), descrambled.size());
            EXPECT_TRUE(MeasureOggVorbis(descrambled.data(), descrambled.size()).has_value());
            EXPECT_FALSE(MeasureOggVorbis(data.data(), data.size()).has_value());
        }
    }
}

TEST_F(M30WriterTest, CutsLongNamesTo31Characters)
{
    const std::string longName(40, 'a');
    fs::copy_file(sample("mono.ogg"), out / (longName + ".ogg"));
    SampleRegistry registry;
    registry.registerSample(1, (out / (longName + ".ogg")).string());
    WriteM30(out.path().string(), "1", 0, registry);
    const Container c = readContainer(out / "o2ma1.ojm");
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_EQ(std::string(c.records[0].header.name, 32), std::string(31, 'a') + '\0');
}

TEST_F(M30WriterTest, FailureMidwayLeavesTheEarlierFileUntouched)
{
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    test::writeFile(out / "o2ma5.ojm", earlier);
    SampleRegistry registry;
    registry.registerSample(1, sample("mono.ogg").string());
    registry.registerSample(2, sample("Stereo.ogg").string());
    const auto firstRecord = 28 + 52 + fs::file_size(sample("mono.ogg"));

    // A file size limit lets the first record through and stops the second
    // one's write. It holds in this process, not a forked child: a child of a
    // process whose shared work pool has started inherits the pool's locks but
    // none of its threads, and waits forever.
    int packed = 0;
    {
        const test::FileSizeLimit limit(firstRecord + 100);
        EXPECT_THROW(WriteM30(out.path().string(), "5", 0, registry, [&] { ++packed; }), Error);
    }
    EXPECT_EQ(packed, 1) << "failed before the second sample";
    EXPECT_EQ(test::readFile(out / "o2ma5.ojm"), earlier);
    EXPECT_EQ(test::fileNames(out.path()), std::vector<std::string>{"o2ma5.ojm"});

    // Without the limit the same registry replaces the earlier file.
    WriteM30(out.path().string(), "5", 0, registry);
    EXPECT_EQ(readContainer(out / "o2ma5.ojm").header.sampleCount, 2);
    EXPECT_EQ(test::fileNames(out.path()), std::vector<std::string>{"o2ma5.ojm"});
}

TEST_F(M30WriterTest, UnwritableOutputFolderThrows)
{
    test::writeText(out / "plain-file", "x");
    SampleRegistry registry;
    registry.registerSample(1, sample("mono.ogg").string());
    for (const fs::path& folder : {out / "no-such-folder", out / "plain-file"}) {
        EXPECT_THROW(WriteM30(folder.string(), "1", 0, registry), Error) << folder;
    }
    EXPECT_EQ(test::fileNames(out.path()), std::vector<std::string>{"plain-file"});
}

TEST_F(M30WriterTest, MeasuresOggVorbisFilesInMemory)
{
    const struct {
        const char* file;
        bool valid;
        int channels;
        std::int64_t frames;
    } cases[] = {
        {"mono.ogg", true, 1, MonoFrames},
        {"Stereo.ogg", true, 2, StereoFrames},
        {"silent.ogg", true, 2, -1},
        {"kick.wav", false, 0, 0},
        {"random.ogg", false, 0, 0},
        {"song.ogg", false, 0, 0},
        {"truncated.ogg", false, 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes bytes = test::readFile(sample(c.file));
        const auto info = MeasureOggVorbis(bytes.data(), bytes.size());
        ASSERT_EQ(info.has_value(), c.valid) << c.file;
        if (info) {
            EXPECT_EQ(info->channels, c.channels) << c.file;
            EXPECT_EQ(info->totalFrames, c.frames) << c.file;
        }
    }
    EXPECT_FALSE(MeasureOggVorbis(nullptr, 0).has_value());
}

} // namespace
} // namespace tarnwell
