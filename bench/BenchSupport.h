#pragma once
// Helpers of the benchmarks: the machine's load, processor time, a median,
// work measured in a child process of its own, and its peak memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwell::bench {

// The load average of the last minute as the kernel prints it; "?" when unknown.
inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

// Processor time, user and system, of this process (all its threads) or,
// with RUSAGE_CHILDREN, of its children that have been waited for.
inline double processorSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `work` in a forked child and hands back the value it returns: the
// child's figures start from nothing and its memory goes with it. Empty when
// the child fails (an exception's message goes to stderr).
template <typename Work>
auto inChildProcess(Work work) -> std::optional<decltype(work())>
{
    using Value = decltype(work());
    static_assert(std::is_trivially_copyable_v<Value>, "the value crosses a pipe as bytes");
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        int code = 0;
        try {
            const Value value = work();
            code = write(channel[1], &value, sizeof value) == ssize_t(sizeof value) ? 0 : 4;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            code = 2;
        }
        _exit(code);
    }
    close(channel[1]);
    Value value{};
    const bool received = pid > 0 && read(channel[0], &value, sizeof value) == ssize_t(sizeof value);
    close(channel[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return value;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
inline long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Runs `work` once in a child process and returns the growth of its peak
// resident memory during the work, in bytes (-1 when it cannot be measured).
template <typename Work>
long long peakMemoryGrowth(Work work)
{
    const auto growth = inChildProcess([&] {
        // Resetting the peak makes it count from here, not from the parent's past.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKilobytes("VmRSS");
        work();
        const long peak = statusKilobytes("VmHWM");
        return before >= 0 && peak >= 0 ? (static_cast<long long>(peak) - before) * 1024 : -1LL;
    });
    return growth.value_or(-1);
}

struct PeakMemory {
    long long growth = -1; // bytes, from the start of the work
    long long peak = -1;   // bytes: the peak resident set of the whole process
};

// The same with the process's whole peak resident set beside the growth.
template <typename Work>
PeakMemory peakMemory(Work work)
{
    const auto figures = inChildProcess([&] {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKilobytes("VmRSS");
        work();
        const long peak = statusKilobytes("VmHWM");
        PeakMemory m;
        if (before >= 0 && peak >= 0)
            m.growth = (static_cast<long long>(peak) - before) * 1024, m.peak = static_cast<long long>(peak) * 1024;
        return m;
    });
    return figures.value_or(PeakMemory{});
}

} // namespace tarnwell::bench
