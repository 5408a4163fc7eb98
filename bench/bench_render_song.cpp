// Renders a song to sound as `tarnwell-cli render` does: each sample file's
// length read up front, its sound decoded once just before its first start
// and let go after its last (on a worker, a second ahead of the mix), every
// note started at its time, the mix written block by block into a WAV file.
// The chart is made in the chart model (a BMS chart cannot name more than
// 1,295 samples; an OJN file can).
// 1. A 2-minute chart (150 BPM, 18 sounds a measure: 1,350 sounds) playing
//    1,300 Ogg Vorbis samples of 0.1 to 0.6 s, mono and stereo: processor
//    time, whole and of opening the samples up front (goal: under 1 s
//    whole), the median of 3 rounds, each in a fresh child process.
// 2. A 10-minute chart over the same samples: peak memory, its growth and
//    the whole process's peak resident set (goal: under 200 MB; each sample
//    is used all over the song, so most are held most of the time).
// Arguments (optional): the number of samples (default 1300).
#include "BenchSupport.h"
#include "render/ChartSound.h"
#include "render/SoundDecoding.h"
#include "render/SoundFileWriter.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace tarnwell;

namespace {

constexpr int SoundsPerMeasure = 18;

// `measures` measures at 150 BPM (1.6 s each): 16 places a measure, 7 lanes
// and the background taking turns, each sample used in turn.
Chart makeChart(int samples, int measures)
{
    Chart chart;
    chart.startTempo = 150.0;
    chart.lastMeasure = measures;
    int next = 0;
    for (int m = 1; m <= measures; ++m)
        for (int i = 0; i < SoundsPerMeasure; ++i) {
            ChartNote note;
            note.position = ChartPosition::Reduced(m, static_cast<std::uint64_t>(i % 16), 16);
            if (i % 3 != 2)
                note.lane = ChartLane{1, i % 7};
            note.sample = next++ % samples + 1;
            chart.notes.push_back(note);
        }
    return chart;
}

struct Figures {
    double seconds = 0;
    double opening = 0;
};

Figures renderOnce(const fs::path& folder, int samples, int measures, const fs::path& output)
{
    const double start = bench::processorSeconds();
    ChartSoundBank bank;
    for (int s = 1; s <= samples; ++s)
        bank.sounds[s] = OpenSoundFile(folder / ("s" + std::to_string(s) + ".ogg"));
    const double opened = bench::processorSeconds();
    SongMixer mixer(PlanChartSound(makeChart(samples, measures), bank).plan);
    mixer.decodeAhead(DecodeAheadFrames);
    WriteSoundFile(mixer, mixer.totalFrames(), output, SoundFileKind::Wav);
    return {bench::processorSeconds() - start, opened - start};
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 1300;
    if (samples < 1 || samples > 2000) {
        std::fprintf(stderr, "bench_render_song: 1 to 2000 samples\n");
        return 64;
    }
    tarnwell::test::TempDir dir;
    std::mt19937 random(7);
    std::uniform_int_distribution<long> length(4410, 26460);
    for (int s = 1; s <= samples; ++s)
        tarnwell::test::makeOggVorbis(dir / ("s" + std::to_string(s) + ".ogg"), 1 + s % 2, length(random));
    std::printf("Load average: %s\n", bench::loadAverage().c_str());

    std::vector<double> whole, opening;
    for (int round = 0; round < 3; ++round) {
        const auto f = bench::inChildProcess([&] { return renderOnce(dir.path(), samples, 75, dir / "two.wav"); });
        if (!f) {
            std::fprintf(stderr, "bench_render_song: the rendering failed\n");
            return 1;
        }
        whole.push_back(f->seconds);
        opening.push_back(f->opening);
    }
    std::printf("Rendering a 2-minute song of %d samples (1,350 sounds) to WAV: %.3f s of processor time "
                "(%.3f s opening the samples up front); goal: under 1 s\n",
                samples, bench::median(whole), bench::median(opening));

    const bench::PeakMemory memory = bench::peakMemory([&] { renderOnce(dir.path(), samples, 375, dir / "ten.wav"); });
    std::printf("Rendering a 10-minute song of %d samples: peak memory growth %.1f MB, peak resident set %.1f MB; "
                "goal: under 200 MB\n",
                samples, double(memory.growth) / 1e6, double(memory.peak) / 1e6);
    return 0;
}
