// A song folder converted by `song`, then heard from both sides: the OJN
// file with its OJM (both banks) and the folder's charts with their samples.
#include "render/SoundCheck.h"
#include "render/SongSound.h"

#include "convert/ConversionRun.h"
#include "core/LogSink.h"
#include "song/SongFolder.h"
#include "support/SoundSong.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

fs::path convertSong(const fs::path& folder, const fs::path& output)
{
    fs::create_directories(output);
    ConversionJob job;
    ApplySongPlan(PlanSongFolder(folder), job);
    job.songId = "100";
    job.outputFolder = output.string();
    DefaultValues(job, output.string());
    VectorLogSink log;
    const ConversionResult result = RunConversion(job, log);
    EXPECT_FALSE(result.stopped || result.ojnFailed || result.ojmFailed) << result.stopMessage;
    return output / "o2ma100.ojn";
}

TEST(SongSound, TheSecondBanksSamplesPlay)
{
    TempDir dir;
    test::makeSoundSong(dir / "song");
    const SongSound ojn = LoadOjnSound(convertSong(dir / "song", dir / "out"));
    const DifficultySound& hx = ojn.difficulties[HX];
    ASSERT_TRUE(hx.present);
    int secondBank = 0;
    for (const ChartNote& note : hx.chart.notes)
        if (note.sample > 1000) {
            ++secondBank;
            EXPECT_FALSE(note.lane);
            ASSERT_TRUE(hx.bank.sounds.contains(note.sample)) << note.sample;
            ASSERT_TRUE(hx.bank.sounds.at(note.sample));
        }
    EXPECT_EQ(secondBank, 2 + 8 * 1); // bgm twice, clap once a measure
    const ChartSoundPlan planned = PlanChartSound(hx.chart, hx.bank);
    EXPECT_TRUE(planned.absent.empty());
    // The background tone (3 s, stereo) sounds from measure 1 on: 2 s at 120 BPM.
    std::vector<std::int16_t> block(2 * 4410);
    SongMixer mixer(planned.plan);
    mixer.seek(2 * MixRate + 441);
    mixer.render(block.data(), 4410);
    int loudest = 0;
    for (const std::int16_t v : block)
        loudest = std::max(loudest, std::abs(int(v)));
    EXPECT_GT(loudest, 4000);
}

TEST(SongSound, TheConvertedSongSoundsLikeItsFolderAndABrokenOneDoesNot)
{
    TempDir dir;
    test::makeSoundSong(dir / "song");
    const SongSound folder = LoadSongSound(dir / "song");
    const SongSoundCheck good = CheckSongSound(LoadOjnSound(convertSong(dir / "song", dir / "out")), folder);
    for (int d = 0; d < 3; ++d) {
        ASSERT_TRUE(good.difficulties[d]) << DifficultyNames[d];
        EXPECT_GE(good.difficulties[d]->score, SoundCheckPass) << DifficultyNames[d];
        EXPECT_LE(good.difficulties[d]->largestOffsetMs, 1.0) << DifficultyNames[d];
        EXPECT_EQ(good.difficulties[d]->matchedOnsets, good.difficulties[d]->onsets[1])
            << DifficultyNames[d] << " " << good.difficulties[d]->onsets[0];
        EXPECT_TRUE(good.difficulties[d]->absent[0].empty() && good.difficulties[d]->absent[1].empty());
    }

    // Two samples left out and the tempo change gone.
    test::makeSoundSong(dir / "broken", {.tempoChange = false, .everySample = false});
    const SongSoundCheck broken = CheckSongSound(LoadOjnSound(convertSong(dir / "broken", dir / "out2")), folder);
    for (int d = 0; d < 3; ++d) {
        ASSERT_TRUE(broken.difficulties[d]) << DifficultyNames[d];
        EXPECT_LT(broken.difficulties[d]->score, 0.8) << DifficultyNames[d];
        EXPECT_FALSE(broken.difficulties[d]->absent[0].empty()) << DifficultyNames[d];
        EXPECT_TRUE(broken.difficulties[d]->absent[1].empty()) << DifficultyNames[d];
    }
}

TEST(SongSound, AChartPlaysItsOwnFoldersSamplesFoundAsAConversionFindsThem)
{
    TempDir dir;
    test::makeSoundSong(dir / "song");
    // Named in another letter case and with another extension: found all the same.
    test::writeText(dir / "song" / "odd.bms", "#BPM 120\n#WAV01 KICK.WAV\n#WAV02 ../song/snare.ogg\n#00111:0102\n");
    const SongSound chart = LoadSongSound(dir / "song" / "odd.bms", {false, false, true});
    const DifficultySound& hx = chart.difficulties[HX];
    ASSERT_TRUE(hx.present);
    const ChartSoundPlan planned = PlanChartSound(hx.chart, hx.bank);
    EXPECT_EQ(planned.onsets, std::vector<double>{2.0});
    ASSERT_EQ(planned.absent.size(), 1u); // a path that leads out of the folder is not read
    EXPECT_EQ(planned.absent[0].name, "../song/snare.ogg");
}

} // namespace
} // namespace tarnwell
