// Charts made by hand, played with generated tones (real Ogg Vorbis files,
// decoded as the renderer decodes every sample): where each sound starts,
// how sounds add, cut and wait for stops.
#include "render/ChartSound.h"
#include "render/SongMix.h"
#include "render/SoundDecoding.h"

#include "support/CaseName.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarnwell {
namespace {

using test::TempDir;

// The tone every case plays: 1 s of 440 Hz, mono.
std::shared_ptr<const DecodedSound> tone()
{
    static const std::shared_ptr<const DecodedSound> sound = [] {
        TempDir dir;
        test::makeOggVorbis(dir / "tone.ogg", 1, MixRate);
        return DecodeSoundFile(dir / "tone.ogg");
    }();
    return sound;
}

std::vector<std::int16_t> renderAll(const Chart& chart, std::int64_t frames)
{
    ChartSoundBank bank;
    bank.sounds[1] = SoundSource::Decoded(tone());
    const ChartSoundPlan planned = PlanChartSound(chart, bank);
    SongMixer mixer(planned.plan);
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * MixChannels);
    mixer.render(out.data(), static_cast<long>(frames));
    return out;
}

// A chart at 120 BPM: a 4/4 measure lasts 2 s.
Chart chartAt120()
{
    Chart chart;
    chart.startTempo = 120.0;
    chart.lastMeasure = 2;
    return chart;
}

ChartNote noteAt(std::int32_t measure, std::uint32_t num, std::uint32_t den, std::optional<ChartLane> lane = {})
{
    ChartNote note;
    note.position = ChartPosition::Reduced(measure, num, den);
    note.lane = lane;
    note.sample = 1;
    return note;
}

// The left channel's frames.
std::vector<double> left(const std::vector<std::int16_t>& out)
{
    std::vector<double> l(out.size() / 2);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = out[2 * i];
    return l;
}

// The first frame that is not silent.
std::int64_t onset(const std::vector<std::int16_t>& out)
{
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0)
            return static_cast<std::int64_t>(i / 2);
    return -1;
}

// The lag (within `around` ± 5) at which the output best matches the tone.
std::int64_t bestLag(const std::vector<std::int16_t>& out, std::int64_t around)
{
    const auto l = left(out);
    const auto& t = tone()->pcm;
    std::int64_t best = -1;
    double bestSum = -1e300;
    for (std::int64_t lag = around - 5; lag <= around + 5; ++lag) {
        double sum = 0;
        for (std::int64_t k = 0; k < 4000; ++k)
            sum += l[static_cast<std::size_t>(lag + k)] * t[static_cast<std::size_t>(k)];
        if (sum > bestSum)
            bestSum = sum, best = lag;
    }
    return best;
}

double largestDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
{
    double largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::fabs(double(a[i]) - double(b[i])));
    return largest;
}

// What one note at 1.000 s gives: the reference the cases compare with.
std::vector<std::int16_t> oneNoteAtOneSecond(std::int64_t frames, std::optional<ChartLane> lane = {})
{
    Chart chart = chartAt120();
    chart.notes.push_back(noteAt(0, 1, 2, lane));
    return renderAll(chart, frames);
}

struct RenderCase {
    const char* name;
    std::function<void()> check;
};

const ChartLane Lane{1, 3};
constexpr std::int64_t Frames = 3 * MixRate;

const RenderCase renderCases[] = {
    {"A note at one second starts its tone at frame 44100",
     [] {
         const auto out = oneNoteAtOneSecond(Frames);
         EXPECT_NEAR(static_cast<double>(onset(out)), 44100.0, 1.0);
         EXPECT_NEAR(static_cast<double>(bestLag(out, 44100)), 44100.0, 1.0);
     }},
    {"Two notes at one time add",
     [] {
         Chart chart = chartAt120();
         chart.notes.push_back(noteAt(0, 1, 2));
         chart.notes.push_back(noteAt(0, 1, 2, Lane));
         const auto both = renderAll(chart, Frames), one = oneNoteAtOneSecond(Frames);
         double peakOne = 0, peakBoth = 0;
         for (std::size_t i = 0; i < one.size(); ++i) {
             EXPECT_NEAR(both[i], 2.0 * one[i], 2.0) << "frame " << i / 2;
             peakOne = std::max(peakOne, std::fabs(double(one[i])));
             peakBoth = std::max(peakBoth, std::fabs(double(both[i])));
             if (::testing::Test::HasFailure())
                 break;
         }
         EXPECT_GT(peakOne, 3000.0);
         EXPECT_NEAR(peakBoth, 2 * peakOne, 2.0);
     }},
    {"A long note plays its start's sample once",
     [] {
         Chart chart = chartAt120();
         ChartNote note = noteAt(0, 1, 2, Lane);
         note.end = ChartPosition::Reduced(0, 3, 4); // 1.5 s
         note.endSample = 1;
         chart.notes.push_back(note);
         EXPECT_EQ(largestDifference(renderAll(chart, Frames), oneNoteAtOneSecond(Frames, Lane)), 0.0);
     }},
    {"A keysound started again on its lane cuts the one before",
     [] {
         Chart chart = chartAt120();
         chart.notes.push_back(noteAt(0, 1, 2, Lane));
         chart.notes.push_back(noteAt(0, 11, 20, Lane)); // 1.1 s
         const auto out = renderAll(chart, Frames);
         const auto one = oneNoteAtOneSecond(Frames);
         // Until 1.1 s the first alone; from then on the second alone, as one started at 1.1 s.
         for (std::size_t i = 0; i < 2 * 48510; ++i)
             ASSERT_EQ(out[i], one[i]) << "frame " << i / 2;
         for (std::size_t i = 2 * 48510; i < out.size(); ++i)
             ASSERT_EQ(out[i], i >= 2 * 4410 ? one[i - 2 * 4410] : 0) << "frame " << i / 2;
     }},
    {"Background sounds started again layer",
     [] {
         Chart chart = chartAt120();
         chart.notes.push_back(noteAt(0, 1, 2));
         chart.notes.push_back(noteAt(0, 11, 20));
         const auto out = renderAll(chart, Frames);
         const auto one = oneNoteAtOneSecond(Frames);
         for (std::size_t i = 2 * 48510; i < 2 * 88200; ++i)
             ASSERT_NEAR(out[i], one[i] + one[i - 2 * 4410], 1.0) << "frame " << i / 2;
     }},
    {"A stop delays what follows by its length",
     [] {
         Chart chart = chartAt120();
         // 96 units (half of a 4/4 measure, two beats) at 120 BPM: 1 s.
         chart.stops.push_back({ChartPosition::Reduced(0, 1, 4), 96.0, 0});
         chart.notes.push_back(noteAt(0, 1, 2));
         const auto out = renderAll(chart, Frames);
         EXPECT_NEAR(static_cast<double>(onset(out)), 2.0 * 44100, 1.0);
         EXPECT_NEAR(static_cast<double>(bestLag(out, 2 * 44100)), 2.0 * 44100, 1.0);
     }},
};

class Rendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Rendering, SoundsAsTheChartSays)
{
    ASSERT_TRUE(tone());
    ASSERT_EQ(tone()->frames(), MixRate);
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(Cases, Rendering, ::testing::ValuesIn(renderCases), test::CaseName{});

TEST(Rendering, AMixOfManyLoudSoundsIsLimitedWithoutWrappingAround)
{
    Chart chart = chartAt120();
    for (int i = 0; i < 40; ++i)
        chart.notes.push_back(noteAt(0, 1, 2));
    const auto out = renderAll(chart, Frames), one = oneNoteAtOneSecond(Frames);
    int largest = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        largest = std::max(largest, std::abs(int(out[i])));
        // Louder than one, never of the other sign.
        ASSERT_GE(std::abs(int(out[i])), std::abs(int(one[i]))) << "frame " << i / 2;
        ASSERT_GE(int(out[i]) * int(one[i]), 0) << "frame " << i / 2;
    }
    EXPECT_GT(largest, 29000);
}

TEST(Rendering, AJumpRendersWhatPlayingThroughWouldHave)
{
    Chart chart = chartAt120();
    chart.notes.push_back(noteAt(0, 1, 2));
    chart.notes.push_back(noteAt(0, 3, 4, Lane));
    const auto whole = renderAll(chart, Frames);
    ChartSoundBank bank;
    bank.sounds[1] = SoundSource::Decoded(tone());
    SongMixer mixer(PlanChartSound(chart, bank).plan);
    mixer.seek(60000);
    std::vector<std::int16_t> part(2 * 50000);
    mixer.render(part.data(), 50000);
    for (std::size_t i = 0; i < part.size(); ++i)
        ASSERT_EQ(part[i], whole[2 * 60000 + i]) << "frame " << 60000 + i / 2;
}

TEST(Rendering, NotesWithoutTheirSampleAreNamed)
{
    Chart chart = chartAt120();
    chart.notes.push_back(noteAt(0, 1, 2));
    chart.notes.push_back(noteAt(1, 0, 1));
    chart.notes.back().sample = 7;
    chart.notes.push_back(noteAt(1, 1, 2));
    chart.notes.back().sample = 7;
    ChartSoundBank bank;
    bank.sounds[1] = SoundSource::Decoded(tone());
    bank.names[7] = "snare.wav";
    const ChartSoundPlan planned = PlanChartSound(chart, bank);
    ASSERT_EQ(planned.absent.size(), 1u);
    EXPECT_EQ(planned.absent[0].name, "snare.wav");
    EXPECT_EQ(planned.absent[0].notes, 2);
    EXPECT_DOUBLE_EQ(planned.absent[0].firstSeconds, 2.0);
    EXPECT_EQ(planned.onsets, std::vector<double>{1.0});
}

} // namespace
} // namespace tarnwell
