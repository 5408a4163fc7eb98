// Renders a song to sound as `tarnwell-cli render` does: the chart read, its
// samples found in its folder and each decoded once, the mix written block by
// block into a WAV file.
// 1. A 2-minute chart (150 BPM, 1,800 sounds) playing 1,300 Ogg Vorbis
//    samples of 0.1 to 0.6 s, mono and stereo: processor time, whole and
//    of the decoding alone (goal: under 1 s whole), the median of 3 rounds,
//    each in a fresh child process.
// 2. A 10-minute chart over the same samples: peak memory growth (goal:
//    under 200 MB; the samples are shared, the output written in blocks).
// Arguments (optional): the number of samples (default 1300).
#include "BenchSupport.h"
#include "render/ChartSound.h"
#include "render/SongSound.h"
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

std::string code(int n)
{
    constexpr const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return {digits[n / 36], digits[n % 36]};
}

// A chart of `measures` measures at 150 BPM (1.6 s each), 16th notes on the
// lanes and in the background, each sample used in turn.
void writeChart(const fs::path& path, int samples, int measures)
{
    std::string text = "#PLAYER 1\n#BPM 150\n";
    for (int s = 1; s <= samples; ++s)
        text += "#WAV" + code(s) + " s" + std::to_string(s) + ".ogg\n";
    int next = 0;
    const auto take = [&] { return code(next++ % samples + 1); };
    const int lanes[] = {11, 12, 13, 14, 15, 18, 19};
    for (int m = 1; m <= measures; ++m) {
        char measure[8];
        std::snprintf(measure, sizeof measure, "%03d", m);
        // 18 sounds a measure: 7 lanes of one or two notes, and the background.
        for (int i = 0; i < 7; ++i)
            text += "#" + std::string(measure) + std::to_string(lanes[i]) + ":" + (i % 2 ? take() + "00" : take() + take())
                + "\n";
        text += "#" + std::string(measure) + "01:" + take() + "00" + take() + "00" + take() + "00" + take() + "00\n";
        text += "#" + std::string(measure) + "01:" + take() + "00" + take() + "00" + take() + "00\n";
    }
    tarnwell::test::writeText(path, text);
}

struct Figures {
    double seconds = 0;
    double decoding = 0;
};

Figures renderOnce(const fs::path& chart, const fs::path& output)
{
    const double start = bench::processorSeconds();
    const SongSound song = LoadSongSound(chart, {false, false, true});
    const double decoded = bench::processorSeconds();
    const DifficultySound& hx = song.difficulties[HX];
    SongMixer mixer(PlanChartSound(hx.chart, hx.bank).plan);
    WriteSoundFile(mixer, mixer.totalFrames(), output, SoundFileKind::Wav);
    return {bench::processorSeconds() - start, decoded - start};
}

} // namespace

int main(int argc, char** argv)
{
    const int samples = argc > 1 ? std::atoi(argv[1]) : 1300;
    if (samples < 1 || samples > 1295) {
        std::fprintf(stderr, "bench_render_song: 1 to 1295 samples\n");
        return 64;
    }
    tarnwell::test::TempDir dir;
    std::mt19937 random(7);
    std::uniform_int_distribution<long> length(4410, 26460);
    for (int s = 1; s <= samples; ++s)
        tarnwell::test::makeOggVorbis(dir / ("s" + std::to_string(s) + ".ogg"), 1 + s % 2, length(random));
    writeChart(dir / "two.bme", samples, 75);   // 75 x 1.6 s = 2 minutes
    writeChart(dir / "ten.bme", samples, 375);  // 10 minutes
    std::printf("Load average: %s\n", bench::loadAverage().c_str());

    std::vector<double> whole, decoding;
    for (int round = 0; round < 3; ++round) {
        const auto f = bench::inChildProcess([&] { return renderOnce(dir / "two.bme", dir / "two.wav"); });
        if (!f) {
            std::fprintf(stderr, "bench_render_song: the rendering failed\n");
            return 1;
        }
        whole.push_back(f->seconds);
        decoding.push_back(f->decoding);
    }
    std::printf("Rendering a 2-minute song of %d samples (1,350 sounds) to WAV: %.3f s of processor time "
                "(%.3f s decoding the samples); goal: under 1 s\n",
                samples, bench::median(whole), bench::median(decoding));

    const long long growth = bench::peakMemoryGrowth([&] { renderOnce(dir / "ten.bme", dir / "ten.wav"); });
    std::printf("Rendering a 10-minute song of %d samples: peak memory growth %.1f MB; goal: under 200 MB\n", samples,
                double(growth) / 1e6);
    return 0;
}
