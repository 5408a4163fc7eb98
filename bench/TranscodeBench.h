#pragma once
// Helpers of the benchmarks that transcode WAV samples to Ogg Vorbis and
// compare with `oggenc`: the generated samples, a measured child process,
// `oggenc` run file by file, and the goal lines of the comparison.
// Goals: one core within 1.1 times oggenc, two cores at most 0.6 times.
// The one-core goal is judged on processor time (user + system), which other
// work on a shared machine barely changes; the two-core goal needs elapsed
// time (processor time does not shrink with cores), so the time its threads
// spent waiting for a core held by other processes (the kernel's run-queue
// wait) is taken off, and the raw figures and the load average are printed
// beside it.
#include "BenchSupport.h"
#include "core/LittleEndian.h"
#include "support/TestFiles.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell::bench {

namespace fs = std::filesystem;

inline constexpr int Rate = 44100;
inline constexpr long FramesPerSample = 262144; // 1 MB of stereo 16-bit PCM

struct Figures {
    double elapsed = 0;
    double processor = 0;
    // Elapsed time less the time the busiest thread spent runnable but
    // waiting for a core that other processes held: what the run takes on a
    // machine of its own. Measured for the runs that sample their waits.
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
inline void writeWavSample(const fs::path& path, unsigned seed)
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
Figures measuredInChild(int cpu, bool sampleWaits, Work work)
{
    const std::optional<Figures> figures = inChildProcess([&] {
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
        const auto start = std::chrono::steady_clock::now();
        work();
        figures.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// Runs `oggenc -q 5` on each file, one after another, writing
// <outputFolder>/<name>.ogg. Throws when one fails.
inline void runOggenc(const std::vector<fs::path>& files, const fs::path& outputFolder)
{
    for (const fs::path& file : files) {
        const std::string out = (outputFolder / file.filename()).replace_extension(".ogg").string();
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("oggenc", "oggenc", "-Q", "-q", "5", "-o", out.c_str(), file.c_str(), (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("oggenc failed on " + file.string());
    }
}

inline std::uintmax_t folderBytes(const fs::path& folder, const char* extension)
{
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            total += entry.file_size();
    return total;
}

// Prints the ratios to oggenc and whether the goals are met.
inline bool printTranscodingGoals(const Figures& oneCore, const Figures& allCores, const Figures& oggenc)
{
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
    return met;
}

} // namespace tarnwell::bench
