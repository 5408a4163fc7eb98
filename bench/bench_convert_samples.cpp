// Converts 200 generated WAV samples (44.1 kHz stereo 16-bit, about 1 MB
// each, 200 MB of PCM in all) to Ogg Vorbis at quality 0.5 while packing
// them into an M30 container: (a) bound to one core, (b) on every core the
// process may use, and (c) `oggenc -q 5` over the same files, one after
// another, in the same run. The goals and how they are judged: see
// TranscodeBench.h.
// Optional argument: the number of samples (default 200).
#include "TranscodeBench.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "formats/SampleRegistry.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tarnwell::bench::Figures;
using tarnwell::bench::folderBytes;
using tarnwell::bench::loadAverage;
using tarnwell::bench::measuredInChild;

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    tarnwell::test::TempDir dir;
    fs::create_directory(dir / "wav");
    fs::create_directory(dir / "oggenc");

    tarnwell::SampleRegistry samples;
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        const fs::path path = dir / "wav" / ("sample" + std::to_string(1000 + i) + ".wav");
        tarnwell::bench::writeWavSample(path, unsigned(i));
        samples.registerSample(i + 1, path.string());
        files.push_back(path);
    }
    std::printf("%d WAV samples, %.1f MB of PCM; load average %s\n", count,
                double(folderBytes(dir / "wav", ".wav")) / 1e6, loadAverage().c_str());

    const tarnwell::SampleOptions options{.convertOtherFormats = true, .quality = 0.5f};
    auto pack = [&](const char* id) {
        return [&, id] {
            const auto stats = tarnwell::WriteM30(dir.path().string(), id, 0, samples, {}, options);
            if (stats.converted != count)
                throw std::runtime_error("not every sample was converted");
        };
    };
    const Figures oneCore = measuredInChild(0, true, pack("1"));
    std::printf("one core:  elapsed %7.2f s, processor %7.2f s, uncontended %7.2f s (load %s)\n", oneCore.elapsed,
                oneCore.processor, oneCore.uncontended, loadAverage().c_str());
    const Figures allCores = measuredInChild(-1, true, pack("2"));
    std::printf("%u cores:   elapsed %7.2f s, processor %7.2f s, uncontended %7.2f s (load %s)\n",
                std::thread::hardware_concurrency(), allCores.elapsed, allCores.processor, allCores.uncontended,
                loadAverage().c_str());

    const Figures oggenc =
        measuredInChild(-1, false, [&] { tarnwell::bench::runOggenc(files, dir / "oggenc"); });
    std::printf("oggenc:    elapsed %7.2f s, processor %7.2f s (load %s)\n", oggenc.elapsed, oggenc.processor,
                loadAverage().c_str());
    std::printf("output: ours %.1f MB (container), oggenc %.1f MB\n",
                double(fs::file_size(dir / "o2ma1.ojm")) / 1e6, double(folderBytes(dir / "oggenc", ".ogg")) / 1e6);

    const bool met = tarnwell::bench::printTranscodingGoals(oneCore, allCores, oggenc);
    return met ? 0 : 1;
}
