// Packing with the sample options: converted and fallback samples in the
// container, left-out samples named in the log, and the plain container
// unchanged while the options change nothing.
#include "formats/M30Reader.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Appends the raw bytes of any object, so each header goes into the expected container exactly as
// its struct is laid out in memory.
void append(Bytes& to, const void* from, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    to.insert(to.end(), bytes, bytes + size);
}

// A song folder whose registry mixes a valid Ogg Vorbis file, a WAV file, a
// missing file, a text file named .ogg and a second Ogg Vorbis file.
struct MixedSong {
    // Holds every file the song uses; the registered missing.ogg is never created in it.
    TempDir dir;
    SampleRegistry samples;
    // Collects the warning lines from every write of this song, so a test sees the lines from all
    // its writes.
    VectorLogSink log;

    // Registration order (ids 3, 1, 7, 2, 5) differs from id order; the packed records follow
    // registration order, so a comes before b even though b has the lower id.
    MixedSong()
    {
        test::makeOggVorbis(dir / "a.ogg", 2, 1500);
        test::makeWav(dir / "b.wav", 2, 3000);
        test::writeText(dir / "bad.ogg", "not a sound at all");
        test::makeOggVorbis(dir / "c.ogg", 1, 700);
        samples.registerSample(3, path("a.ogg"));
        samples.registerSample(1, path("b.wav"));
        samples.registerSample(7, path("missing.ogg"));
        samples.registerSample(2, path("bad.ogg"));
        samples.registerSample(5, path("c.ogg"));
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // Song name "9" gives the output file o2ma9.ojm; the progress callback only counts calls, and
    // only when a counter is passed.
    M30PackStats write(int scrambleIndex, const SampleOptions& options, int* sampleCalls = nullptr)
    {
        return WriteM30(dir.path().string(), "9", scrambleIndex, samples,
                        [sampleCalls] { if (sampleCalls) ++*sampleCalls; }, options, &log);
    }
    Bytes output() const { return test::readFile(dir / "o2ma9.ojm"); }

    // The container of the plain rule, built here field by field: a.ogg and
    // c.ogg, in registry order.
    Bytes plainContainer(bool scramble) const
    {
        // Expected fields of one packed record: name, reference, and the frames and channels its
        // Ogg file was made with.
        struct Packed { const char* name; int reference; int frames; int channels; };
        // The reference is the registry id minus one: a is id 3 and gives 2, c is id 5 and gives
        // 4.
        const Packed packed[] = {{"a", 2, 1500, 2}, {"c", 4, 700, 1}};
        Bytes records;
        int count = 0;
        for (const Packed& p : packed) {
            // The source bytes as they are on disk; when scrambling, they are scrambled in place
            // before their size is taken.
            Bytes data = test::readFile(dir / (std::string(p.name) + ".ogg"));
            if (scramble)
                ScrambleM30Nami(data.data(), data.size());
            // Zero-initialized, so the bytes of the name after the copied text and the fields left
            // unset are all zero.
            M30SampleHeader record{};
            std::strcpy(record.name, p.name);
            record.size = std::int32_t(data.size());
            // These three fields hold the same values in every record the plain rule writes.
            record.sampleKind = 5;
            record.sampleSubKind = 2;
            record.sampleFlag = 1;
            record.reference = p.reference;
            // Bytes of 16-bit PCM: a gives 1500 × 2 × 2 = 6000, c gives 700 × 1 × 2 = 1400.
            record.decodedBytes = p.frames * p.channels * 2;
            append(records, &record, sizeof record);
            append(records, data.data(), data.size());
            ++count;
        }
        M30Header header{};
        // Copies four bytes, the three letters and the terminating zero.
        std::memcpy(header.signature, "M30", 4);
        header.version = 0x30000;
        // A scrambled container carries 16, as the converted test reads back from file.encryption.
        header.encryption = scramble ? 16 : 0;
        header.sampleCount = count;
        header.dataOffset = 28;
        // Counts every record header together with its data, not the file header.
        header.payloadSize = std::int32_t(records.size());
        Bytes file;
        append(file, &header, sizeof header);
        file.insert(file.end(), records.begin(), records.end());
        return file;
    }
};

struct UnchangedCase {
    const char* name;
    SampleOptions options;
    int scrambleIndex;
    // Lets googletest print the case by its name instead of dumping its bytes.
    friend void PrintTo(const UnchangedCase& c, std::ostream* out) { *out << c.name; }
};

class OptionsThatChangeNothing : public testing::TestWithParam<UnchangedCase> {};

// Options that find nothing new to pack must leave the container exactly as the plain rule builds
// it, scrambled or not.
TEST_P(OptionsThatChangeNothing, GiveThePlainContainerByteForByte)
{
    const UnchangedCase& c = GetParam();
    MixedSong song;
    int sampleCalls = 0;
    // Any non-zero scramble index gives a scrambled container, so the expected container is built
    // with scramble set from the same test.
    const M30PackStats stats = song.write(c.scrambleIndex, c.options, &sampleCalls);
    EXPECT_TRUE(song.output() == song.plainContainer(c.scrambleIndex != 0));
    // a and c packed, missing.ogg not found, b.wav and bad.ogg unsupported, which is five calls in
    // all, one per registered sample.
    EXPECT_EQ(stats.packed, 2);
    EXPECT_EQ(stats.converted, 0);
    EXPECT_EQ(stats.notFound, 1);
    EXPECT_EQ(stats.unsupported, 2);
    EXPECT_EQ(sampleCalls, 5);
    // With conversion off, an unsupported sample is counted but gets no warning line.
    EXPECT_TRUE(song.log.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(, OptionsThatChangeNothing, testing::Values(
    UnchangedCase{"Defaults", {}, 0},
    UnchangedCase{"DefaultsScrambled", {}, 1},
    UnchangedCase{"OnlyQualityChanged", {.quality = 0.9f}, 0},
    // b.wav exists as registered and missing.ogg has no other file.
    UnchangedCase{"FallbackWithNothingToFind", {.findByOtherExtensions = true}, 0},
    UnchangedCase{"FallbackWithNothingToFindScrambled", {.findByOtherExtensions = true}, 1}),
    test::CaseName());

TEST(ConvertedSamples, PackedInRegistryPlaceScrambledAndDescrambleToOggVorbis)
{
    MixedSong song;
    int sampleCalls = 0;
    // Scramble index 1 with conversion on: b.wav is encoded and packed, and only bad.ogg is left
    // out.
    const M30PackStats stats = song.write(1, {.convertOtherFormats = true}, &sampleCalls);
    EXPECT_EQ(stats.packed, 2);
    EXPECT_EQ(stats.converted, 1);
    EXPECT_EQ(stats.notFound, 1);
    EXPECT_EQ(stats.unsupported, 1);
    EXPECT_EQ(sampleCalls, 5); // one step per registered sample, packed or not
    EXPECT_EQ(song.log.lines, std::vector<std::string>{"  Warning: Sample 2 \"" + song.path("bad.ogg")
                                                       + "\" was left out: it is no sound file that can be decoded."});

    M30File file = ReadM30((song.dir / "o2ma9.ojm").string());
    EXPECT_EQ(file.encryption, 16);
    ASSERT_EQ(file.sampleCount, 3);
    ASSERT_EQ(file.samples.size(), 3u);
    std::int64_t payload = 0;
    const char* names[] = {"a", "b", "c"};
    // Registry ids 3, 1 and 5 minus one, in registration order.
    const int references[] = {2, 0, 4};
    const int channels[] = {2, 2, 1};
    const int frames[] = {1500, 3000, 700};
    for (std::size_t i = 0; i < 3; ++i) {
        M30SampleRecord& record = file.samples[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(record.name, names[i]);
        EXPECT_EQ(record.reference, references[i]);
        EXPECT_EQ(record.size, std::int32_t(record.data.size()));
        ASSERT_TRUE(Descramble(record.data, file.encryption));
        const OggVorbisProbe probe = ProbeOggVorbis(record.data);
        ASSERT_TRUE(probe.valid);
        EXPECT_EQ(probe.channels, channels[i]);
        EXPECT_EQ(probe.frames, frames[i]);
        EXPECT_EQ(record.decodedBytes, frames[i] * channels[i] * 2);
        // Each record adds 52 bytes of header plus its data, the same sum the header's payloadSize
        // must hold.
        payload += 52 + record.size;
    }
    EXPECT_EQ(file.payloadSize, payload);
    // An Ogg Vorbis source is packed unchanged, so once descrambled it equals the file on disk.
    EXPECT_TRUE(file.samples[0].data == test::readFile(song.dir / "a.ogg"));
    EXPECT_EQ(fs::file_size(song.dir / "b.wav"), 44u + 3000u * 4u); // the source is not changed
}

TEST(FallbackSamples, PackTheFileFoundUnderItsOwnName)
{
    TempDir dir;
    // The names on disk differ from the registered ones in case and in extension.
    test::makeOggVorbis(dir / "Kick.ogg", 1, 900);
    test::makeWav(dir / "SNARE.Wav", 1, 1200);
    SampleRegistry samples;
    // kick.WAV is found as Kick.ogg; id 10 gives reference 9.
    samples.registerSample(10, (dir / "kick.WAV").string());
    samples.registerSample(20, (dir / "snare.ogg").string());

    VectorLogSink log;
    // Without conversion, SNARE.Wav is found but cannot be packed, so it counts as unsupported and
    // writes no warning line.
    M30PackStats stats = WriteM30(dir.path().string(), "1", 0, samples, {}, {.findByOtherExtensions = true}, &log);
    M30File file = ReadM30((dir / "o2ma1.ojm").string());
    ASSERT_EQ(file.samples.size(), 1u);
    // The record takes the found file's name, not the registered one.
    EXPECT_EQ(file.samples[0].name, "Kick");
    EXPECT_EQ(file.samples[0].reference, 9);
    EXPECT_TRUE(file.samples[0].data == test::readFile(dir / "Kick.ogg"));
    EXPECT_EQ(stats.packed, 1);
    EXPECT_EQ(stats.unsupported, 1); // the WAV found, not converted
    EXPECT_TRUE(log.lines.empty());

    // Writes o2ma1.ojm again into the same folder, with the same log, which must still be empty
    // afterwards.
    stats = WriteM30(dir.path().string(), "1", 0, samples, {},
                     {.convertOtherFormats = true, .findByOtherExtensions = true}, &log);
    file = ReadM30((dir / "o2ma1.ojm").string());
    ASSERT_EQ(file.samples.size(), 2u);
    // The converted WAV follows Kick in registration order, and id 20 gives reference 19.
    EXPECT_EQ(file.samples[1].name, "SNARE");
    EXPECT_EQ(file.samples[1].reference, 19);
    EXPECT_EQ(ProbeOggVorbis(file.samples[1].data).frames, 1200);
    EXPECT_EQ(stats.packed, 1);
    EXPECT_EQ(stats.converted, 1);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
} // namespace tarnwell
