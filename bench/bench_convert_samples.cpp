// Converts 200 generated WAV samples (44.1 kHz stereo 16-bit, about 1 MB
// each, 200 MB of PCM in all) to Ogg Vorbis at quality 0.5 while packing
// them into an M30 container: (a) bound to one core, (b) on every core the
// process may use, and (c) `oggenc -q 5` over the same files, one after
// another, in the same run.
// Goals: one core within 1.1 times oggenc, two cores at most 0.6 times.
// The one-core goal is judged on processor time (user + system), which other
// work on a shared machine barely changes; the two-core goal needs elapsed
// time (processor time does not shrink with cores), so
// the time its threads spent waiting for a core held by other processes
// (the kernel's run-queue wait) is taken off, and the raw figures and the
// load average are printed beside it.
// Optional argument: the number of samples (default 200).
#include "BenchSupport.h"
#include "core/LittleEndian.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "formats/SampleRegistry.h"
#include "support/TestFiles.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarnwell::bench::loadAverage;
using tarnwell::bench::processorSeconds;

namespace {

constexpr int Rate = 44100;
constexpr long FramesPerSample = 262144; // 1 MB of stereo 16-bit PCM

struct Figures {
    double elapsed = 0;
    double processor = 0;
    // Elapsed time less the time the busiest thread spent runnable but
    // waiting for a core that other processes held: what the run takes on a
    // machine of its own. Measured for the packing runs only.
    double uncontended = 0;
};

// Time each thread of this process spent waiting in the run queue
// (/proc/self/task/*/schedstat: run, wait, slices), sampled until stopped.
class RunQueueWaits {
public:
    RunQueueWaits() : sampler_([this] { sample(); }) {}
    ~RunQueueWaits() { stop(); }

    void stop()
    {
        stopping_ = true;
        if (sampler_.joinable())
            sampler_.join();
    }
    // The smallest wait of the threads that ran the whole time in parallel
    // with the caller (all but the calling and the sampling thread).
    double smallestWorkerWait(pid_t caller) const
    {
        double smallest = -1;
        for (const auto& [tid, wait] : waits_)
            if (tid != caller && tid != samplerTid_ && (smallest < 0 || wait < smallest))
                smallest = wait;
        return std::max(smallest, 0.0);
    }

private:
    void sample()
    {
        samplerTid_ = gettid();
        while (!stopping_) {
            for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
                std::ifstream in(entry.path() / "schedstat");
                unsigned long long run = 0, wait = 0;
                if (in >> run >> wait)
                    waits_[std::stoi(entry.path().filename().string())] = double(wait) / 1e9;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::map<pid_t, double> waits_;
    std::atomic<bool> stopping_{false};
    pid_t samplerTid_ = 0;
    std::thread sampler_; // last: starts after the state above exists
};

// Drum-like hits of a few partials with a pitch fall, a little noise and a
// panning of its own per sample: music-like material the encoder has to
// spend bits on, different in every file.
void writeSample(const fs::path& path, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Partial { double frequency, amplitude, pan, fall; };
    std::vector<Partial> partials(2 + seed % 4);
    for (auto& p : partials)
        p = {60.0 + 3000.0 * unit(random) * unit(random), 0.1 + 0.2 * unit(random), unit(random),
             0.5 + 4.0 * unit(random)};
    const double hitEvery = 0.15 + 0.5 * unit(random); // seconds
    const double decay = 3.0 + 12.0 * unit(random);
    const double noiseLevel = 0.01 + 0.05 * unit(random);
    std::normal_distribution<double> noise(0.0, 1.0);

    std::vector<std::uint8_t> file = tarnwell::test::wavHeader(2, FramesPerSample, Rate);
    file.reserve(file.size() + std::size_t(FramesPerSample) * 4);

    std::vector<double> phase(partials.size(), 0.0);
    for (long i = 0; i < FramesPerSample; ++i) {
        const double t = double(i) / Rate;
        const double sinceHit = std::fmod(t, hitEvery);
        const double envelope = std::exp(-decay * sinceHit);
        double left = 0, right = 0;
        for (std::size_t k = 0; k < partials.size(); ++k) {
            const Partial& p = partials[k];
            phase[k] += 2 * M_PI * p.frequency * (1.0 + p.fall * std::exp(-30.0 * sinceHit)) / Rate;
            const double v = p.amplitude * envelope * std::sin(phase[k]);
            left += v * (1.0 - p.pan);
            right += v * p.pan;
        }
        const double n = noiseLevel * (0.3 + envelope) * noise(random);
        for (double v : {left + n, right + n})
            tarnwell::appendLittleEndian(file, std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)));
    }
    tarnwell::test::writeFile(path, file);
}

// Runs `work` in a child process, bound to `cpu` when it is not negative, and
// hands back its elapsed and processor time.
template <typename Work>
Figures inChild(int cpu, bool sampleWaits, Work work)
{
    const std::optional<Figures> figures = tarnwell::bench::inChildProcess([&] {
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0)
                throw std::runtime_error("cannot bind to core " + std::to_string(cpu));
        }
        Figures figures;
        std::optional<RunQueueWaits> waits;
        if (sampleWaits)
            waits.emplace();
        const auto start = Clock::now();
        work();
        figures.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (waits) {
            waits->stop();
            figures.uncontended = figures.elapsed - waits->smallestWorkerWait(gettid());
        }
        figures.processor = processorSeconds(RUSAGE_SELF) + processorSeconds(RUSAGE_CHILDREN);
        return figures;
    });
    if (!figures)
        throw std::runtime_error("the measured child failed");
    return *figures;
}

std::uintmax_t folderBytes(const fs::path& folder, const char* extension)
{
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            total += entry.file_size();
    return total;
}

} // namespace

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
        writeSample(path, unsigned(i));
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
    const Figures oneCore = inChild(0, true, pack("1"));
    std::printf("one core:  elapsed %7.2f s, processor %7.2f s, uncontended %7.2f s (load %s)\n", oneCore.elapsed,
                oneCore.processor, oneCore.uncontended, loadAverage().c_str());
    const Figures allCores = inChild(-1, true, pack("2"));
    std::printf("%u cores:   elapsed %7.2f s, processor %7.2f s, uncontended %7.2f s (load %s)\n",
                std::thread::hardware_concurrency(), allCores.elapsed, allCores.processor, allCores.uncontended,
                loadAverage().c_str());

    const Figures oggenc = inChild(-1, false, [&] {
        for (const fs::path& file : files) {
            const std::string out = (dir / "oggenc" / file.filename()).replace_extension(".ogg").string();
            const pid_t pid = fork();
            if (pid == 0) {
                execlp("oggenc", "oggenc", "-Q", "-q", "5", "-o", out.c_str(), file.c_str(), (char*)nullptr);
                _exit(127);
            }
            int status = 0;
            if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                throw std::runtime_error("oggenc failed on " + file.string());
        }
    });
    std::printf("oggenc:    elapsed %7.2f s, processor %7.2f s (load %s)\n", oggenc.elapsed, oggenc.processor,
                loadAverage().c_str());
    std::printf("output: ours %.1f MB (container), oggenc %.1f MB\n",
                double(fs::file_size(dir / "o2ma1.ojm")) / 1e6, double(folderBytes(dir / "oggenc", ".ogg")) / 1e6);

    // oggenc runs one single-threaded process at a time, so on a machine of
    // its own it takes its processor time.
    const double oneCoreRatio = oneCore.processor / oggenc.processor;
    const double allCoresRatio = allCores.uncontended / oggenc.processor;
    std::printf("one core / oggenc, processor time:                 %.3f (goal <= 1.1)\n", oneCoreRatio);
    std::printf("all cores uncontended / oggenc processor time:     %.3f (goal <= 0.6)\n", allCoresRatio);
    std::printf("elapsed, as distorted by other work: one core / oggenc %.3f, all cores / oggenc %.3f\n",
                oneCore.elapsed / oggenc.elapsed, allCores.elapsed / oggenc.elapsed);
    const bool met = oneCoreRatio <= 1.1 && allCoresRatio <= 0.6;
    std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
    return met ? 0 : 1;
}
