// The four decoders of the preview player on real files made here.
#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tarnwell;
using tarnwell::test::TempDir;

struct FormatCase {
    const char* name;
    const char* extension;
    std::function<void(const fs::path&, int channels, long frames)> make;
    std::function<std::unique_ptr<AudioInput>()> decoder;
    // Lossy encoders pad the stream to whole codec frames; an MP3's length
    // from its frame count includes the encoder's delay and padding.
    long frameTolerance;
    int amplitude;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

std::vector<FormatCase> formats()
{
    return {
        {"Wave", ".wav", [](const fs::path& p, int c, long f) { test::makeWav(p, c, f); },
         [] { return std::make_unique<WaveIn>(); }, 0, 12000},
        {"Vorbis", ".ogg", [](const fs::path& p, int c, long f) { test::makeOggVorbis(p, c, f); },
         [] { return std::make_unique<VorbisIn>(); }, 0, 16384},
        {"MP3", ".mp3", [](const fs::path& p, int c, long f) { test::makeMp3(p, c, f); },
         [] { return std::make_unique<MP3In>(); }, 2 * 1152, 16384},
        {"WMA", ".wma", [](const fs::path& p, int c, long f) { test::makeWma(p, c, f); },
         [] { return std::make_unique<WMIn>(); }, 2048, 16384},
    };
}

class Decoder : public ::testing::TestWithParam<FormatCase> {
protected:
    TempDir dir;

    fs::path make(const std::string& stem, int channels, long frames)
    {
        const fs::path path = dir / (stem + GetParam().extension);
        GetParam().make(path, channels, frames);
        return path;
    }

    static long readAll(AudioInput& in, long limit = 10'000'000)
    {
        std::vector<std::int16_t> buffer(4096 * 2);
        long total = 0;
        for (;;) {
            const long got = in.read(buffer.data(), 4096);
            if (got <= 0)
                return got < 0 && total == 0 ? -1 : total;
            total += got;
            if (total > limit)
                return total;
        }
    }
};

constexpr long TwoSeconds = 88200;

TEST_P(Decoder, ReportsFormatAndDecodesEveryFrame)
{
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        auto in = GetParam().decoder();
        in->setFileName(make("tone" + std::to_string(channels), channels, TwoSeconds));
        ASSERT_TRUE(in->valid());
        EXPECT_EQ(in->channels(), channels);
        EXPECT_EQ(in->sampleRate(), 44100);
        EXPECT_NEAR(double(in->totalFrames()), double(TwoSeconds), double(GetParam().frameTolerance));
        const long decoded = readAll(*in);
        EXPECT_NEAR(double(decoded), double(TwoSeconds), double(GetParam().frameTolerance));
        EXPECT_EQ(in->position(), decoded);
        EXPECT_EQ(in->read(nullptr, 0), 0);
    }
}

TEST_P(Decoder, DecodesTheToneItWasGiven)
{
    // A 440 Hz sine at half scale: its peak and its zero crossings show that
    // the PCM is right, not just its length.
    auto in = GetParam().decoder();
    in->setFileName(make("tone", 1, TwoSeconds));
    ASSERT_TRUE(in->valid());
    std::vector<std::int16_t> pcm(TwoSeconds);
    long got = 0;
    while (got < TwoSeconds / 2) {
        const long n = in->read(pcm.data() + got, TwoSeconds / 2 - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    int peak = 0;
    int crossings = 0;
    for (long i = 4410; i < got; ++i) {
        peak = std::max(peak, std::abs(int(pcm[std::size_t(i)])));
        crossings += (pcm[std::size_t(i - 1)] < 0) != (pcm[std::size_t(i)] < 0);
    }
    EXPECT_NEAR(peak, GetParam().amplitude, GetParam().amplitude / 8);
    const double seconds = double(got - 4410) / 44100.0;
    EXPECT_NEAR(crossings / seconds, 880.0, 20.0);
}

TEST_P(Decoder, JumpToHalfLandsWithinOnePercent)
{
    auto in = GetParam().decoder();
    in->setFileName(make("tone", 2, TwoSeconds));
    ASSERT_TRUE(in->valid());
    const std::int64_t total = in->totalFrames();
    const long decoded = readAll(*in);
    const double onePercent = double(total) / 100;

    in->jumpFrom(0, 50);
    EXPECT_EQ(in->position(), (total + 1) / 2);
    // The frames that remain show where the decoder really is.
    EXPECT_NEAR(double(readAll(*in)), double(decoded - in->position()), onePercent);

    // Relative to the current position: from a quarter, +25 % is the middle.
    in->jumpFrom(0, 25);
    in->jump(25);
    EXPECT_EQ(in->position(), (total + 1) / 2);
    EXPECT_NEAR(double(readAll(*in)), double(decoded - (total + 1) / 2), onePercent);

    // Limited to the whole file.
    in->jump(-300);
    EXPECT_EQ(in->position(), 0);
    in->jump(500);
    EXPECT_EQ(in->position(), total);
    EXPECT_LE(readAll(*in), GetParam().frameTolerance);

    ASSERT_TRUE(in->rewind());
    EXPECT_EQ(readAll(*in), decoded);
}

TEST_P(Decoder, RejectsWhatItCannotPlay)
{
    const fs::path good = make("good", 2, TwoSeconds);
    const fs::path other = dir / "other.bin";
    // A real sound file, but of another format than this decoder's.
    if (std::string(GetParam().name) == "Wave")
        test::makeOggVorbis(other, 2, 4410);
    else
        test::makeWav(other, 2, 4410);
    const fs::path cut = dir / "cut.bin";
    test::truncateCopy(good, cut, 40);
    const fs::path empty = dir / "empty.bin";
    test::writeText(empty, "");
    const fs::path text = dir / "text.bin";
    test::writeText(text, "#WAV01 kick.wav\r\n#BPM 120\r\n");

    for (const fs::path& path : {dir / "missing.wav", other, cut, empty, text, dir.path()}) {
        SCOPED_TRACE(path.filename().string());
        auto in = GetParam().decoder();
        in->setFileName(path);
        EXPECT_FALSE(in->valid());
        EXPECT_EQ(in->channels(), 0);
        EXPECT_EQ(in->totalFrames(), -1);
        std::int16_t pcm[64];
        EXPECT_EQ(in->read(pcm, 16), -1);
        in->jump(50);
        EXPECT_FALSE(in->rewind());
    }
}

TEST_P(Decoder, SurvivesDamagedData)
{
    // Every eighth byte after the first kilobyte is scrambled: the decoder
    // plays what it can and stops, without a crash (the sanitizer build checks).
    const fs::path good = make("good", 2, TwoSeconds);
    auto bytes = test::readFile(good);
    std::mt19937 random(7);
    for (std::size_t i = 1024; i < bytes.size(); i += 8)
        bytes[i] = std::uint8_t(random());
    const fs::path damaged = dir / (std::string("damaged") + GetParam().extension);
    test::writeFile(damaged, bytes);
    for (const std::size_t keep : {bytes.size(), bytes.size() / 2}) {
        test::truncateCopy(damaged, dir / "part.bin", keep);
        auto in = GetParam().decoder();
        in->setFileName(dir / "part.bin");
        if (!in->valid())
            continue;
        EXPECT_LE(readAll(*in), 4 * TwoSeconds);
        in->jump(50);
        readAll(*in);
    }
}

TEST_P(Decoder, NewFileNameClosesTheOldFile)
{
    auto in = GetParam().decoder();
    in->setFileName(make("mono", 1, TwoSeconds / 2));
    ASSERT_TRUE(in->valid());
    std::int16_t pcm[256];
    ASSERT_GT(in->read(pcm, 100), 0);
    const fs::path stereo = make("stereo", 2, TwoSeconds);
    in->setFileName(stereo);
    EXPECT_EQ(in->fileName(), stereo);
    EXPECT_EQ(in->channels(), 0);
    EXPECT_EQ(in->position(), 0);
    ASSERT_TRUE(in->valid());
    EXPECT_EQ(in->channels(), 2);
    EXPECT_NEAR(double(in->totalFrames()), double(TwoSeconds), double(GetParam().frameTolerance));
}

INSTANTIATE_TEST_SUITE_P(AudioDecoders, Decoder, ::testing::ValuesIn(formats()),
                         test::CaseName());

TEST(AudioDecoderChannels, MixesManyChannelsDownToStereo)
{
    TempDir dir;
    for (const int channels : {3, 4, 6, 8}) {
        SCOPED_TRACE(channels);
        const auto wav = dir / ("many" + std::to_string(channels) + ".wav");
        const auto ogg = dir / ("many" + std::to_string(channels) + ".ogg");
        test::makeWav(wav, channels, 22050);
        test::makeOggVorbis(ogg, channels, 22050);
        WaveIn waveIn;
        VorbisIn vorbisIn;
        waveIn.setFileName(wav);
        vorbisIn.setFileName(ogg);
        for (AudioInput* in : std::initializer_list<AudioInput*>{&waveIn, &vorbisIn}) {
            ASSERT_TRUE(in->valid());
            EXPECT_EQ(in->channels(), 2);
            EXPECT_EQ(in->totalFrames(), 22050);
            std::vector<std::int16_t> pcm(22050 * 2);
            long got = 0;
            for (long n; (n = in->read(pcm.data() + got * 2, 22050 - got)) > 0;)
                got += n;
            EXPECT_EQ(got, 22050);
            // Both sides carry sound.
            int left = 0, right = 0;
            for (long i = 0; i < got; ++i) {
                left = std::max(left, std::abs(int(pcm[std::size_t(2 * i)])));
                right = std::max(right, std::abs(int(pcm[std::size_t(2 * i + 1)])));
            }
            EXPECT_GT(left, 2000);
            EXPECT_GT(right, 2000);
        }
    }
}

TEST(AudioFFmpegIn, ReadsEveryFormatThatFFmpegReads)
{
    TempDir dir;
    test::makeOggVorbis(dir / "a.ogg", 2, 44100);
    test::makeMp3(dir / "a.mp3", 1, 44100);
    test::makeWma(dir / "a.wma", 2, 44100);
    test::makeWav(dir / "a.wav", 1, 44100);
    for (const char* name : {"a.ogg", "a.mp3", "a.wma", "a.wav"}) {
        SCOPED_TRACE(name);
        FFmpegIn in;
        in.setFileName(dir / name);
        ASSERT_TRUE(in.valid());
        EXPECT_NEAR(double(in.totalFrames()), 44100.0, 2048.0);
    }
}

TEST(AudioDecoderFormats, EachDecoderTakesOnlyItsOwnFormat)
{
    TempDir dir;
    const std::vector<FormatCase> cases = formats();
    for (const FormatCase& format : cases)
        format.make(dir / (std::string("a") + format.extension), 2, 4410);
    for (const FormatCase& own : cases)
        for (const FormatCase& file : cases) {
            SCOPED_TRACE(std::string(own.name) + " reading a" + file.extension);
            auto in = own.decoder();
            in->setFileName(dir / (std::string("a") + file.extension));
            EXPECT_EQ(in->valid(), &own == &file);
        }
}

} // namespace

namespace {

// An OJM file's samples are read from memory: the same frames as from the
// file, a jump included, and bytes of another format refused.
TEST(AudioVorbisIn, ReadsAStreamInMemoryAsItReadsTheFile)
{
    TempDir dir;
    test::makeOggVorbis(dir / "tone.ogg", 2, TwoSeconds);
    const std::vector<std::uint8_t> bytes = test::readFile(dir / "tone.ogg");
    VorbisIn fromFile, fromMemory;
    fromFile.setFileName(dir / "tone.ogg");
    fromMemory.setData(bytes.data(), bytes.size(), "tone.ogg");
    ASSERT_TRUE(fromFile.valid() && fromMemory.valid());
    EXPECT_EQ(fromMemory.totalFrames(), TwoSeconds);
    ASSERT_TRUE(fromFile.jump(50) && fromMemory.jump(50));
    std::vector<std::int16_t> a(2 * TwoSeconds), b(2 * TwoSeconds);
    long gotA = 0, gotB = 0;
    for (long n; (n = fromFile.read(a.data() + 2 * gotA, 4096)) > 0;)
        gotA += n;
    for (long n; (n = fromMemory.read(b.data() + 2 * gotB, 4096)) > 0;)
        gotB += n;
    EXPECT_EQ(gotA, TwoSeconds / 2);
    ASSERT_EQ(gotB, gotA);
    EXPECT_EQ(a, b);

    test::makeWav(dir / "tone.wav", 1, 1000);
    const std::vector<std::uint8_t> wav = test::readFile(dir / "tone.wav");
    VorbisIn notVorbis;
    notVorbis.setData(wav.data(), wav.size(), "tone.ogg");
    EXPECT_FALSE(notVorbis.valid());
}

} // namespace
