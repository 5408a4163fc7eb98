#include "convert/PackSamples.h"

#include "core/OrderedWorkPool.h"
#include "formats/M30Writer.h"
#include "formats/OjnWriter.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tarnwell {

void M30PackStats::count(SampleOutcome outcome)
{
    switch (outcome) {
    case SampleOutcome::Packed: ++packed; break;
    case SampleOutcome::Converted: ++converted; break;
    case SampleOutcome::NotFound: ++notFound; break;
    case SampleOutcome::Unsupported: ++unsupported; break;
    }
}

namespace {

void logLeftOut(LogSink* log, const TSample& sample, const std::string& reason)
{
    if (log)
        log->write(LogLine::warning("Sample " + std::to_string(sample.id) + " \"" + sample.path
                                    + "\" was left out: " + reason + "."));
}

// The cores this process may run on: hardware_concurrency counts the whole
// machine, also when the process is bound to fewer cores (taskset, cgroups).
unsigned usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// One worker per usable core, but no more than there are samples.
unsigned workerThreads(const SampleRegistry& samples)
{
    return std::min(usableCores(), static_cast<unsigned>(std::max(samples.count(), 1)));
}

// What becomes of a prepared sample, on both paths: it is counted, and
// packed or (with conversion on) named in a warning line.
void packPrepared(M30ContainerWriter& out, PreparedSample& prepared, const SampleOptions& options,
                  M30PackStats& stats, LogSink* log)
{
    stats.count(prepared.outcome);
    if (prepared.packed())
        out.append(prepared.used, prepared.data, prepared.info);
    else if (prepared.outcome == SampleOutcome::Unsupported && options.convertOtherFormats)
        logLeftOut(log, prepared.used, prepared.reason.empty() ? "it is not Ogg Vorbis" : prepared.reason);
}

// With the sample options on: samples are found, loaded, checked and
// converted on all cores, at most two per core in flight, while the records
// are written here in registry order.
void writeConvertedRecords(M30ContainerWriter& out, const SampleRegistry& samples,
                           const SampleOptions& options, const std::function<void()>& onSampleDone,
                           M30PackStats& stats, LogSink* log)
{
    const unsigned cores = workerThreads(samples);
    const std::size_t window = 2 * std::size_t(cores);
    OrderedWorkPool<PreparedSample> pool(cores);
    auto next = samples.begin();
    for (auto taken = samples.begin(); taken != samples.end(); ++taken) {
        while (next != samples.end() && pool.inFlight() < window) {
            const TSample* sample = &*next++;
            pool.submit([sample, &options] { return PrepareSample(*sample, options); });
        }
        PreparedSample prepared = pool.takeNext();
        packPrepared(out, prepared, options, stats, log);
        if (onSampleDone)
            onSampleDone();
    }
}

// Opening a file with the decoder costs more than copying it, so with the
// options off the samples are looked up and measured ahead from their files,
// on one thread per core, while this thread loads and writes them in registry
// order. The look-ahead keeps only the entry, the file found and two counts
// per sample, so it can run far ahead without holding sample data: only the
// sample being written is held in memory.
constexpr std::size_t ProbedAhead = 32;

void writePlainRecords(M30ContainerWriter& out, const SampleRegistry& samples,
                       const std::function<void()>& onSampleDone, M30PackStats& stats)
{
    const SampleOptions plain;
    OrderedWorkPool<ProbedSample> lookAhead(workerThreads(samples));
    auto next = samples.begin();
    std::vector<std::uint8_t> buffer;
    for (auto taken = samples.begin(); taken != samples.end(); ++taken) {
        while (next != samples.end() && lookAhead.inFlight() < ProbedAhead) {
            const TSample* ahead = &*next++;
            lookAhead.submit([ahead, &plain] { return ProbeSample(*ahead, plain, true); });
        }
        PreparedSample prepared = FinishSample(lookAhead.takeNext(), plain, std::move(buffer));
        packPrepared(out, prepared, plain, stats, nullptr);
        buffer = std::move(prepared.data);
        if (onSampleDone)
            onSampleDone();
    }
}

} // namespace

M30PackStats WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                      const SampleRegistry& samples, const std::function<void()>& onSampleDone,
                      const SampleOptions& options, LogSink* log, Durability durability)
{
    M30ContainerWriter out(OjmFilePath(outputFolder, songIdText), scrambleIndex, durability);
    M30PackStats stats;
    if (options.convertOtherFormats || options.findByOtherExtensions) {
        writeConvertedRecords(out, samples, options, onSampleDone, stats, log);
    } else {
        writePlainRecords(out, samples, onSampleDone, stats);
    }

    out.commit();
    return stats;
}

} // namespace tarnwell
