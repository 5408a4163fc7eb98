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
unsigned workerThreads(std::size_t samples)
{
    return std::min(usableCores(), static_cast<unsigned>(std::max<std::size_t>(samples, 1)));
}

// One sample to pack, and whether it plays in the second bank.
struct PackItem {
    const TSample* sample = nullptr;
    bool secondBank = false;
};
// What becomes of a prepared sample, on both paths: it is counted, and
// packed or (with conversion on) named in a warning line.
void packPrepared(M30ContainerWriter& out, PreparedSample& prepared, const SampleOptions& options,
                  M30PackStats& stats, LogSink* log, bool secondBank = false)
{
    stats.count(prepared.outcome);
    if (prepared.packed())
        out.append(prepared.used, prepared.data, prepared.info, secondBank);
    else if (prepared.outcome == SampleOutcome::Unsupported && options.convertOtherFormats)
        logLeftOut(log, prepared.used, prepared.reason.empty() ? "it is not Ogg Vorbis" : prepared.reason);
}

// With the sample options on: samples are found, loaded, checked and
// converted on all cores, at most two per core in flight, while the records
// are written here in the items' order. An item without a path was not found.
void writeConvertedRecords(M30ContainerWriter& out, const std::vector<PackItem>& items,
                           const SampleOptions& options, const std::function<void()>& onSampleDone,
                           M30PackStats& stats, LogSink* log)
{
    const unsigned cores = workerThreads(items.size());
    const std::size_t window = 2 * std::size_t(cores);
    OrderedWorkPool<PreparedSample> pool(cores);
    auto next = items.begin();
    for (auto taken = items.begin(); taken != items.end(); ++taken) {
        while (next != items.end() && pool.inFlight() < window) {
            const TSample* sample = next++->sample;
            pool.submit([sample, &options] {
                return sample->path.empty() ? PreparedSample{} : PrepareSample(*sample, options);
            });
        }
        PreparedSample prepared = pool.takeNext();
        packPrepared(out, prepared, options, stats, log, taken->secondBank);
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
    OrderedWorkPool<ProbedSample> lookAhead(workerThreads(static_cast<std::size_t>(samples.count())));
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
        std::vector<PackItem> items;
        items.reserve(static_cast<std::size_t>(samples.count()));
        for (const TSample& sample : samples)
            items.push_back({&sample, false});
        writeConvertedRecords(out, items, options, onSampleDone, stats, log);
    } else {
        writePlainRecords(out, samples, onSampleDone, stats);
    }

    out.commit();
    return stats;
}

M30PackStats WriteSongM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                          const std::vector<SongSampleEntry>& entries, const std::function<void()>& onSampleDone,
                          const SampleOptions& options, LogSink* log, Durability durability)
{
    std::vector<TSample> samples(entries.size());
    std::vector<PackItem> items(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        samples[i].id = entries[i].reference + 1;
        if (!entries[i].file.empty())
            samples[i].setPath(entries[i].file.string());
        items[i] = {&samples[i], entries[i].secondBank};
    }
    M30ContainerWriter out(OjmFilePath(outputFolder, songIdText), scrambleIndex, durability);
    M30PackStats stats;
    writeConvertedRecords(out, items, options, onSampleDone, stats, log);
    out.commit();
    return stats;
}

} // namespace tarnwell
