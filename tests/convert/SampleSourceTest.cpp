// Finding samples by other extensions and encoding other formats to Ogg Vorbis.
#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"
#include "convert/SampleSource.h"
#include "support/AudioFiles.h"
#include "support/EncodedAudio.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One lookup case: the registered path, the files made on disk, the file expected with the
// fallback, and whether the registered path alone finds a file.
struct FindCase {
    const char* name;
    const char* registered;          // below the test folder, "\" or "/" separated
    std::vector<const char*> onDisk; // below the test folder
    const char* expected;            // with the fallback on; "" for none
    bool foundWithoutFallback;
    friend void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }
};

class FindByOtherExtensions : public testing::TestWithParam<FindCase> {};

// Each file on disk is created with its folders and holds its own relative path as text; only its
// name matters.
TEST_P(FindByOtherExtensions, CaseInsensitiveInOrderOfExtensions)
{
    const FindCase& c = GetParam();
    TempDir dir;
    for (const char* file : c.onDisk) {
        fs::create_directories((dir / file).parent_path());
        test::writeText(dir / file, file);
    }
    // Joined with "/", so a registered name with backslashes reaches FindSampleFile unchanged.
    const std::string registered = dir.path().string() + "/" + c.registered;

    // true turns the lookup by other extensions on.
    const auto found = FindSampleFile(registered, true);
    if (*c.expected == 0) {
        EXPECT_FALSE(found) << found->string();
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(fs::relative(*found, dir.path()).generic_string(), c.expected);
    }
    // The registered name alone finds a file even when its case differs, as RegisteredFileWins
    // shows with Kick.wav against kick.wav.
    EXPECT_EQ(FindSampleFile(registered, false).has_value(), c.foundWithoutFallback);
}

// Together the cases fix the order ogg, wav, mp3, flac, wma; aac and txt are never taken, and a
// folder named kick.ogg is no match.
INSTANTIATE_TEST_SUITE_P(, FindByOtherExtensions, testing::Values(
    FindCase{"ChartNamesWavDiskHasOgg", "kick.WAV", {"Kick.ogg"}, "Kick.ogg", false},
    FindCase{"UpperCaseExtensionOnDisk", "kick.wav", {"KICK.OGG"}, "KICK.OGG", false},
    FindCase{"NoExtension", "kick", {"KICK.WAV"}, "KICK.WAV", false},
    FindCase{"BackslashFolders", "Sounds\\Drums\\snare.wav", {"sounds/DRUMS/Snare.mp3"}, "sounds/DRUMS/Snare.mp3", false},
    FindCase{"DotInFolderNotAnExtension", "set.v2\\kick", {"set.v2/kick.flac"}, "set.v2/kick.flac", false},
    FindCase{"OnlyTheLastDotEndsTheName", "a.b.wav", {"a.b.ogg", "a.ogg"}, "a.b.ogg", false},
    FindCase{"OggBeforeWav", "kick.aiff", {"kick.flac", "kick.mp3", "kick.wav", "kick.ogg", "kick.wma"}, "kick.ogg", false},
    FindCase{"WavBeforeMp3", "kick.aiff", {"kick.wma", "kick.mp3", "kick.wav"}, "kick.wav", false},
    FindCase{"Mp3BeforeFlac", "kick.aiff", {"kick.wma", "kick.flac", "kick.mp3"}, "kick.mp3", false},
    FindCase{"FlacBeforeWma", "kick.aiff", {"kick.wma", "kick.flac"}, "kick.flac", false},
    FindCase{"WmaLast", "kick.aiff", {"kick.wma", "kick.aac"}, "kick.wma", false},
    FindCase{"RegisteredFileWins", "Kick.wav", {"kick.wav", "kick.ogg"}, "kick.wav", true},
    FindCase{"OtherExtensionsOnly", "kick.wav", {"kick.aac", "kick.txt", "kicks.ogg"}, "", false},
    FindCase{"FolderIsNoFile", "kick.wav", {"kick.ogg/inside.txt"}, "", false}),
    test::CaseName());

TEST(LocateSample, TheEntryAsUsedTakesTheFoundFilesNameAndType)
{
    TempDir dir;
    test::makeOggVorbis(dir / "Kick.ogg", 1, 100);
    TSample sample;
    sample.id = 12;
    sample.setPath(dir.path().string() + "/kick.WAV");

    // Without the fallback, kick.WAV does not exist, so nothing is located.
    EXPECT_FALSE(LocateSample(sample, false));
    const auto located = LocateSample(sample, true);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->file, dir / "Kick.ogg");
    EXPECT_EQ(located->used.id, 12);
    // The entry as used takes the found file's stem as its name and its upper-cased extension as
    // its type.
    EXPECT_EQ(located->used.name, "Kick");
    EXPECT_EQ(located->used.type, "OGG");
    EXPECT_EQ(located->used.path, (dir / "Kick.ogg").string());

    // With the fallback, the found Ogg Vorbis file is packed as its bytes on disk.
    const PreparedSample prepared = PrepareSample(sample, {.findByOtherExtensions = true});
    EXPECT_EQ(prepared.outcome, PreparedSample::Outcome::Packed);
    EXPECT_EQ(prepared.used.name, "Kick");
    EXPECT_TRUE(prepared.data == test::readFile(dir / "Kick.ogg"));
}

// make is called as make(path, channels, 30000, rate), so every source holds 30000 frames.
struct ConvertCase {
    const char* name;
    std::function<void(const fs::path&, int, long, int)> make;
    const char* extension;
    int channels;
    int rate;
    // Sources with more than two channels are expected to come out as stereo: 6 gives 2.
    int expectedChannels;
    friend void PrintTo(const ConvertCase& c, std::ostream* out) { *out << c.name; }
};

class ConvertToOgg : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertToOgg, DecodesToTheSourcesFramesWithinASmallError)
{
    const ConvertCase& c = GetParam();
    TempDir dir;
    const fs::path source = dir / (std::string("tone") + c.extension);
    c.make(source, c.channels, 30000, c.rate);
    const auto before = test::readFile(source);

    std::string reason;
    // Quality 0.5; on failure the reason is written into reason.
    const auto encoded = ConvertToOggVorbis(source, 0.5f, &reason);
    ASSERT_TRUE(encoded) << reason;
    // Converting must not change the source file.
    EXPECT_TRUE(test::readFile(source) == before);

    // The source decoded through FFmpeg is the reference; the result is decoded through the Vorbis
    // reader on its own.
    FFmpegIn ffmpeg;
    const test::DecodedPcm original = test::decodeFile(ffmpeg, source);
    test::writeFile(dir / "converted.ogg", *encoded);
    VorbisIn vorbis;
    const test::DecodedPcm converted = test::decodeFile(vorbis, dir / "converted.ogg");
    ASSERT_EQ(original.channels, c.expectedChannels);
    EXPECT_EQ(converted.channels, c.expectedChannels);
    // The rate is kept, so 22050 stays 22050, and the frame count must match exactly.
    EXPECT_EQ(converted.rate, c.rate);
    EXPECT_EQ(converted.frames(), original.frames());
    // Vorbis at quality 0.5 stays within a few tenths of a percent of full
    // scale on a half-scale tone; a shifted or wrongly mixed stream is far off.
    EXPECT_LT(test::rmsError(converted.samples, original.samples), 0.01);

    // The length and channels read from the encoded bytes must agree with the decoded reference.
    const auto info = MeasureOggVorbis(encoded->data(), encoded->size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channels, c.expectedChannels);
    EXPECT_EQ(info->totalFrames, original.frames());
}

INSTANTIATE_TEST_SUITE_P(, ConvertToOgg, testing::Values(
    ConvertCase{"WavMono", test::makeWav, ".wav", 1, 44100, 1},
    ConvertCase{"WavStereo22k", test::makeWav, ".wav", 2, 22050, 2},
    ConvertCase{"WavSixChannelsToStereo", test::makeWav, ".wav", 6, 48000, 2},
    ConvertCase{"Mp3Mono", test::makeMp3, ".mp3", 1, 44100, 1},
    ConvertCase{"Mp3Stereo", test::makeMp3, ".mp3", 2, 44100, 2},
    ConvertCase{"FlacStereo", test::makeFlac, ".flac", 2, 44100, 2},
    ConvertCase{"FlacSixChannelsToStereo", test::makeFlac, ".flac", 6, 44100, 2}),
    test::CaseName());

struct UndecodableCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
    friend void PrintTo(const UndecodableCase& c, std::ostream* out) { *out << c.name; }
};

class Undecodable : public testing::TestWithParam<UndecodableCase> {};

TEST_P(Undecodable, IsNotConvertedAndSaysWhy)
{
    const UndecodableCase& c = GetParam();
    TempDir dir;
    // Each case is named .wav whatever its contents, so only the contents decide.
    c.make(dir / "sample.wav");
    std::string reason;
    EXPECT_FALSE(ConvertToOggVorbis(dir / "sample.wav", 0.5f, &reason));
    EXPECT_EQ(reason, c.reason);

    TSample sample;
    sample.id = 4;
    sample.setPath((dir / "sample.wav").string());
    // Preparing with conversion on gives the same reason and no data.
    const PreparedSample prepared = PrepareSample(sample, {.convertOtherFormats = true});
    EXPECT_EQ(prepared.outcome, PreparedSample::Outcome::Unsupported);
    EXPECT_EQ(prepared.reason, c.reason);
    EXPECT_TRUE(prepared.data.empty());
}

INSTANTIATE_TEST_SUITE_P(, Undecodable, testing::Values(
    UndecodableCase{"Text", [](const fs::path& p) { test::writeText(p, "RIFF but no sound file at all"); },
                    "it is no sound file that can be decoded"},
    UndecodableCase{"NoFrames", [](const fs::path& p) { test::makeWav(p, 2, 0); }, "it holds no sound"},
    UndecodableCase{"CutInsideTheFirstFrame",
                    [](const fs::path& p) {
                        test::makeWav(p, 2, 100);
                        // 46 bytes keeps the 44-byte header and 2 bytes, less than one 4-byte
                        // stereo frame, so not one frame remains.
                        test::truncateCopy(p, p.string() + ".cut", 46);
                        fs::rename(p.string() + ".cut", p);
                    },
                    "it holds no sound"}),
    test::CaseName());

// An Ogg stream with the serial number and checksum of each page zeroed:
// every encoded stream gets a serial number of its own.
std::vector<std::uint8_t> withoutSerials(std::vector<std::uint8_t> ogg)
{
    // Walks the pages: a page header is 27 bytes, byte 26 counts the segments, and the body is the
    // sum of that many lacing values; 3 segments of 255, 255 and 10 put the next page 27 + 3 + 520
    // bytes on.
    std::size_t page = 0;
    while (page + 27 <= ogg.size()) {
        std::fill_n(ogg.begin() + std::ptrdiff_t(page) + 14, 4, 0); // serial number
        std::fill_n(ogg.begin() + std::ptrdiff_t(page) + 22, 4, 0); // checksum
        const std::size_t segments = ogg[page + 26];
        // Stops at a lacing table that runs past the end and leaves the rest as it is; input
        // shorter than 27 bytes is returned unchanged.
        if (page + 27 + segments > ogg.size())
            break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += ogg[page + 27 + i];
        page += 27 + segments + body;
    }
    return ogg;
}

// A file inside an archive arrives as bytes: they make what the file makes.
struct BytesCase {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> make;
    SampleOutcome withoutConversion;
    SampleOutcome withConversion;
    friend void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }
};

class SampleBytes : public testing::TestWithParam<BytesCase> {};

using enum SampleOutcome;

// Preparing from the bytes of a file must give what preparing the file itself gives, with
// conversion off and on.
TEST_P(SampleBytes, PrepareAsTheFileOfTheSameBytes)
{
    const BytesCase& c = GetParam();
    TempDir dir;
    c.make(dir / c.file);
    TSample sample;
    sample.id = 7;
    sample.setPath((dir / c.file).string());
    for (const bool convert : {false, true}) {
        SCOPED_TRACE(convert ? "converting" : "not converting");
        const SampleOptions options{.convertOtherFormats = convert};
        const PreparedSample fromFile = PrepareSample(sample, options);
        const PreparedSample fromBytes = PrepareSampleBytes(sample, test::readFile(dir / c.file), options);
        EXPECT_EQ(fromFile.outcome, convert ? c.withConversion : c.withoutConversion);
        EXPECT_EQ(fromBytes.outcome, fromFile.outcome);
        EXPECT_EQ(fromBytes.used.id, 7);
        EXPECT_EQ(fromBytes.used.path, fromFile.used.path);
        EXPECT_EQ(fromBytes.used.type, fromFile.used.type);
        // Converted streams differ only in serial numbers and the checksums that cover them, so
        // both are zeroed before comparing.
        EXPECT_TRUE(withoutSerials(fromBytes.data) == withoutSerials(fromFile.data));
        if (fromFile.outcome == Packed) {
            EXPECT_TRUE(fromBytes.data == test::readFile(dir / c.file));
        }
        // Both results either leave the data without storage or both allocate it.
        EXPECT_EQ(fromBytes.data.capacity() == 0, fromFile.data.capacity() == 0);
        EXPECT_EQ(fromBytes.info.channels, fromFile.info.channels);
        EXPECT_EQ(fromBytes.info.totalFrames, fromFile.info.totalFrames);
        EXPECT_EQ(fromBytes.reason, fromFile.reason);
    }
}

// OggVorbisNamedWav shows that with conversion on the contents decide, not the extension;
// WavCutShort keeps (30000 − 44) / 4 = 7489 whole frames and still converts.
INSTANTIATE_TEST_SUITE_P(, SampleBytes, testing::Values(
    BytesCase{"OggVorbis", "tone.ogg", [](const fs::path& p) { test::makeOggVorbis(p, 2, 20000); }, Packed, Packed},
    BytesCase{"OggVorbisNamedWav", "tone.wav", [](const fs::path& p) { test::makeOggVorbis(p, 1, 20000); },
              Unsupported, Packed},
    BytesCase{"Wav", "tone.wav", [](const fs::path& p) { test::makeWav(p, 2, 20000, 22050); }, Unsupported,
              Converted},
    BytesCase{"Mp3", "tone.mp3", [](const fs::path& p) { test::makeMp3(p, 1, 20000); }, Unsupported, Converted},
    BytesCase{"Flac", "tone.flac", [](const fs::path& p) { test::makeFlac(p, 2, 20000); }, Unsupported, Converted},
    BytesCase{"WavWithoutFrames", "empty.wav", [](const fs::path& p) { test::makeWav(p, 2, 0); }, Unsupported,
              Unsupported},
    BytesCase{"WavCutShort", "cut.wav",
              [](const fs::path& p) {
                  test::makeWav(p, 2, 20000);
                  test::truncateCopy(p, p.string() + ".cut", 30000);
                  fs::rename(p.string() + ".cut", p);
              },
              Unsupported, Converted},
    BytesCase{"Garbage", "junk.ogg", [](const fs::path& p) { test::writeText(p, "OggS but no stream at all"); },
              Unsupported, Unsupported},
    BytesCase{"Empty", "nothing.ogg", [](const fs::path& p) { test::writeText(p, ""); }, Unsupported,
              Unsupported}),
    test::CaseName());

TEST(ConvertToOggVorbis, FromBytesAsFromTheFile)
{
    TempDir dir;
    test::makeWav(dir / "tone.wav", 2, 30000);
    const auto bytes = test::readFile(dir / "tone.wav");
    const auto fromFile = ConvertToOggVorbis(dir / "tone.wav", 0.5f);
    // The byte overload must give the same stream as the file overload, apart from the serial
    // numbers.
    const auto fromBytes = ConvertToOggVorbis(bytes.data(), bytes.size(), 0.5f);
    ASSERT_TRUE(fromFile);
    ASSERT_TRUE(fromBytes);
    EXPECT_TRUE(withoutSerials(*fromBytes) == withoutSerials(*fromFile));

    const std::string text = "RIFF but no sound file at all";
    std::string reason;
    // Bytes that cannot be decoded give the same reason as a file that cannot be decoded.
    EXPECT_FALSE(ConvertToOggVorbis(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0.5f, &reason));
    EXPECT_EQ(reason, "it is no sound file that can be decoded");
}

} // namespace
} // namespace tarnwell
