// Samples decoded as the mix reaches them (real Ogg Vorbis and WAV files):
// the length read before decoding is the decoded length, a song mixed so
// equals the song mixed from samples decoded up front, and each sample is
// decoded once and let go after its last start has ended.
#include "render/ChartSound.h"
#include "render/SongMix.h"
#include "render/SoundDecoding.h"

#include "support/CaseName.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct SampleFileCase {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> make;
};

// Rates other than the mix's are resampled: their length is what the
// resampling gives, not a rounded ratio.
const SampleFileCase sampleFiles[] = {
    {"Ogg Vorbis, mono", "mono.ogg", [](const fs::path& p) { test::makeOggVorbis(p, 1, 30000); }},
    {"Ogg Vorbis, stereo at 22050 Hz", "half.ogg", [](const fs::path& p) { test::makeOggVorbis(p, 2, 11025, 22050); }},
    {"Ogg Vorbis at 48000 Hz", "dvd.ogg", [](const fs::path& p) { test::makeOggVorbis(p, 1, 20001, 48000); }},
    {"Ogg Vorbis of one frame at 8000 Hz", "one.ogg", [](const fs::path& p) { test::makeOggVorbis(p, 1, 1, 8000); }},
    {"WAV, stereo", "stereo.wav", [](const fs::path& p) { test::makeWav(p, 2, 25000); }},
    {"WAV at 32000 Hz", "odd.wav", [](const fs::path& p) { test::makeWav(p, 1, 12345, 32000); }},
};

class SoundLengthBeforeDecoding : public ::testing::TestWithParam<SampleFileCase> {};

TEST_P(SoundLengthBeforeDecoding, IsTheDecodedLength)
{
    TempDir dir;
    const fs::path path = dir / GetParam().file;
    GetParam().make(path);
    const auto decoded = DecodeSoundFile(path);
    ASSERT_TRUE(decoded);
    const auto opened = OpenSoundFile(path);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->frames(), decoded->frames());
    EXPECT_EQ(opened->decodes(), 0) << "its length is read without keeping its sound";
    const auto sound = opened->decode();
    EXPECT_EQ(sound->channels, decoded->channels);
    EXPECT_EQ(sound->pcm, decoded->pcm);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundLengthBeforeDecoding, ::testing::ValuesIn(sampleFiles), test::CaseName{});

TEST(SoundLengthBeforeDecoding, NothingOpensForAFileThatDoesNotDecode)
{
    TempDir dir;
    const std::string words = "not a sound at all, just words";
    test::writeFile(dir / "empty.ogg", {});
    test::writeFile(dir / "text.wav", std::vector<std::uint8_t>(words.begin(), words.end()));
    test::makeOggVorbis(dir / "silent.ogg", 1, 0); // headers, no audio
    for (const char* name : {"empty.ogg", "text.wav", "silent.ogg", "missing.ogg"}) {
        EXPECT_FALSE(DecodeSoundFile(dir / name)) << name;
        EXPECT_FALSE(OpenSoundFile(dir / name)) << name;
    }
}

// A chart at 120 BPM (a 4/4 measure lasts 2 s) playing sample `sample` on
// `lane` (none: background) at measure `measure` + num/den.
ChartNote noteAt(int sample, std::int32_t measure, std::uint32_t num, std::uint32_t den,
                 std::optional<ChartLane> lane)
{
    ChartNote note;
    note.position = ChartPosition::Reduced(measure, num, den);
    note.lane = lane;
    note.sample = sample;
    return note;
}

std::vector<std::int16_t> renderWhole(SongMixer& mixer)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(mixer.totalFrames()) * MixChannels);
    // Blocks of an odd size, so that starts and ends fall inside blocks.
    for (std::int64_t done = 0; done < mixer.totalFrames(); done += 1000)
        mixer.render(out.data() + done * MixChannels, static_cast<long>(std::min<std::int64_t>(1000, mixer.totalFrames() - done)));
    return out;
}

TEST(SoundDecodingAsPlayed, MixesWhatSamplesDecodedUpFrontMix)
{
    TempDir dir;
    Chart chart;
    chart.startTempo = 120.0;
    chart.lastMeasure = 3;
    const ChartLane lane{1, 2}, other{1, 5};
    // Every sample kind twice on one lane (the second start cuts the first),
    // once more on another lane and once as background; two starts of one
    // frame on one lane (the first lasts no frame at all).
    for (int s = 0; s < int(std::size(sampleFiles)); ++s) {
        sampleFiles[s].make(dir / sampleFiles[s].file);
        const int sample = s + 1;
        chart.notes.push_back(noteAt(sample, 0, std::uint32_t(s), 8, lane));
        chart.notes.push_back(noteAt(sample, 0, std::uint32_t(s) + 1, 8, lane));
        chart.notes.push_back(noteAt(sample, 1, std::uint32_t(s), 16, other));
        chart.notes.push_back(noteAt(sample, 2, std::uint32_t(s), 6, std::nullopt));
    }
    chart.notes.push_back(noteAt(1, 2, 3, 4, lane));
    chart.notes.push_back(noteAt(1, 2, 3, 4, lane));
    ChartSoundBank upFront, asPlayed;
    for (int s = 0; s < int(std::size(sampleFiles)); ++s) {
        upFront.sounds[s + 1] = SoundSource::Decoded(DecodeSoundFile(dir / sampleFiles[s].file));
        asPlayed.sounds[s + 1] = OpenSoundFile(dir / sampleFiles[s].file);
    }
    const ChartSoundPlan before = PlanChartSound(chart, upFront), after = PlanChartSound(chart, asPlayed);
    ASSERT_EQ(before.plan->starts.size(), after.plan->starts.size());
    for (std::size_t i = 0; i < before.plan->starts.size(); ++i) {
        EXPECT_EQ(before.plan->starts[i].start, after.plan->starts[i].start) << "start " << i;
        EXPECT_EQ(before.plan->starts[i].length, after.plan->starts[i].length) << "start " << i;
    }
    SongMixer upFrontMixer(before.plan), asPlayedMixer(after.plan);
    ASSERT_EQ(upFrontMixer.totalFrames(), asPlayedMixer.totalFrames());
    const auto expected = renderWhole(upFrontMixer);
    EXPECT_EQ(renderWhole(asPlayedMixer), expected);
    for (const auto& [sample, source] : asPlayed.sounds)
        EXPECT_EQ(source->decodes(), 1) << sampleFiles[sample - 1].name;
    EXPECT_EQ(asPlayedMixer.heldSounds(), 0u);

    // Decoded ahead on a worker: the same, each sample decoded once more.
    SongMixer ahead(after.plan);
    ahead.decodeAhead(MixRate / 4);
    EXPECT_EQ(renderWhole(ahead), expected);
    for (const auto& [sample, source] : asPlayed.sounds)
        EXPECT_EQ(source->decodes(), 2) << sampleFiles[sample - 1].name;

    // A jump into the middle of sounds (the window's click on the picture)
    // decodes what sounds there; a jump back, what sounds there.
    for (const bool decodeAhead : {false, true}) {
        SongMixer jumped(after.plan);
        if (decodeAhead)
            jumped.decodeAhead(MixRate / 4);
        for (const std::int64_t at : {std::int64_t{2 * MixRate + 3000}, std::int64_t{5000}}) {
            jumped.seek(at);
            EXPECT_GT(jumped.heldSounds(), 0u);
            std::vector<std::int16_t> part(2 * 40000);
            jumped.render(part.data(), 40000);
            for (std::size_t i = 0; i < part.size(); ++i)
                ASSERT_EQ(part[i], expected[static_cast<std::size_t>(2 * at) + i])
                    << "frame " << at + std::int64_t(i / 2) << (decodeAhead ? ", decoded ahead" : "");
        }
    }
}

TEST(SoundDecodingAsPlayed, ASampleIsDecodedOnceAndLetGoAfterItsLastStart)
{
    TempDir dir;
    test::makeOggVorbis(dir / "a.ogg", 1, MixRate / 2);
    test::makeOggVorbis(dir / "b.ogg", 2, MixRate / 2);
    test::makeOggVorbis(dir / "c.ogg", 1, MixRate / 2);
    ChartSoundBank bank;
    for (const int s : {1, 2, 3})
        bank.sounds[s] = OpenSoundFile(dir / (std::string(1, char('a' + s - 1)) + ".ogg"));
    Chart chart;
    chart.startTempo = 120.0;
    chart.lastMeasure = 3;
    const ChartLane lane{1, 0};
    chart.notes.push_back(noteAt(1, 0, 0, 1, lane));             // a at 0 s, cut at 0.25 s
    chart.notes.push_back(noteAt(1, 0, 1, 8, lane));             // a at 0.25 s: ends at 0.75 s
    chart.notes.push_back(noteAt(3, 0, 1, 20, std::nullopt));    // c at 0.1 s ...
    chart.notes.push_back(noteAt(2, 1, 0, 1, lane));             // b at 2 s: ends at 2.5 s
    chart.notes.push_back(noteAt(3, 2, 0, 1, std::nullopt));     // ... and at 4 s: ends at 4.5 s
    SongMixer mixer(PlanChartSound(chart, bank).plan);
    EXPECT_EQ(mixer.heldSounds(), 0u);
    // The sounds held at the end of each half second.
    // b ends with the fifth and c with the ninth: both are let go with it.
    const std::size_t expectedHeld[] = {2, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    std::vector<std::int16_t> block(2 * MixRate / 2);
    for (std::size_t half = 0; half < std::size(expectedHeld); ++half) {
        mixer.render(block.data(), MixRate / 2);
        EXPECT_EQ(mixer.heldSounds(), expectedHeld[half]) << "at " << double(half + 1) / 2 << " s";
    }
    EXPECT_EQ(mixer.mostHeldSounds(), 2u);
    for (const int s : {1, 2, 3})
        EXPECT_EQ(bank.sounds[s]->decodes(), 1) << "sample " << s;

    // Let go means let go: a second playing decodes again.
    SongMixer again(PlanChartSound(chart, bank).plan);
    std::vector<std::int16_t> whole(2 * 5 * MixRate);
    again.render(whole.data(), 5 * MixRate);
    for (const int s : {1, 2, 3})
        EXPECT_EQ(bank.sounds[s]->decodes(), 2) << "sample " << s;
}

TEST(SoundDecodingAsPlayed, MixesPlayingAtOnceShareTheirSounds)
{
    TempDir dir;
    test::makeOggVorbis(dir / "a.ogg", 1, MixRate);
    ChartSoundBank bank;
    bank.sounds[1] = OpenSoundFile(dir / "a.ogg");
    Chart easy, hard;
    easy.startTempo = hard.startTempo = 120.0;
    easy.notes.push_back(noteAt(1, 0, 1, 4, std::nullopt));
    hard.notes.push_back(noteAt(1, 0, 1, 2, ChartLane{1, 1}));
    SongMixer first(PlanChartSound(easy, bank).plan), second(PlanChartSound(hard, bank).plan);
    std::vector<std::int16_t> block(2 * 441);
    for (int i = 0; i < 300; ++i) {
        first.render(block.data(), 441);
        second.render(block.data(), 441);
    }
    EXPECT_EQ(bank.sounds[1]->decodes(), 1);
}

} // namespace
} // namespace tarnwell
