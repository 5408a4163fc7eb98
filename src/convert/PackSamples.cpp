#include "convert/PackSamples.h"

#include "core/OrderedWorkPool.h"
#include "core/WorkPool.h"
#include "formats/M30Writer.h"
#include "formats/OjnWriter.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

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

// No more workers than there are samples: the window of look-ahead is sized by this.
unsigned workerThreads(std::size_t samples)
{
    return std::min(WorkPool::shared().threadCount(), static_cast<unsigned>(std::max<std::size_t>(samples, 1)));
}

void stopIfAsked(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw PackingStopped();
}

// What becomes of a prepared sample: it is counted, and packed or (with
// conversion on) named in a warning line.
void packPrepared(M30ContainerWriter& out, PreparedSample& prepared, const SampleOptions& options,
                  M30PackStats& stats, LogSink* log, bool secondBank = false)
{
    stats.count(prepared.outcome);
    if (prepared.packed())
        out.append(prepared.used, prepared.data, prepared.info, secondBank);
    else if (prepared.outcome == SampleOutcome::Unsupported && options.convertOtherFormats)
        logLeftOut(log, prepared.used, prepared.reason.empty() ? "it is not Ogg Vorbis" : prepared.reason);
}

// With the sample options on, and for a song's table: samples are prepared
// (found, loaded, checked and converted) on the shared pool, at most two per
// core in flight, while their records are written here in the order they
// were handed in.
class OrderedPacking {
public:
    OrderedPacking(M30ContainerWriter& out, std::size_t samples, const SampleOptions& options,
                   const std::function<void()>& onSampleDone, M30PackStats& stats, LogSink* log)
        : out_(out), window_(2 * std::size_t(workerThreads(samples))), options_(options),
          onSampleDone_(onSampleDone), stats_(stats), log_(log)
    {
    }

    // Hands in one sample's preparation, once the window has room: the
    // records ready in turn are written first.
    void add(std::function<PreparedSample()> prepare, bool secondBank)
    {
        while (pool_.inFlight() >= window_)
            writeNext();
        secondBank_.push_back(secondBank);
        pool_.submit(std::move(prepare));
    }

    // Counts a sample that has no file to prepare.
    void countNotFound()
    {
        stats_.count(SampleOutcome::NotFound);
        if (onSampleDone_)
            onSampleDone_();
    }

    // Writes the records still in flight, each unless a stop is asked first.
    void finish(const std::stop_token& stop)
    {
        while (pool_.inFlight() > 0) {
            stopIfAsked(stop);
            writeNext();
        }
    }

private:
    void writeNext()
    {
        PreparedSample prepared = pool_.takeNext();
        packPrepared(out_, prepared, options_, stats_, log_, secondBank_.front());
        secondBank_.pop_front();
        if (onSampleDone_)
            onSampleDone_();
    }

    M30ContainerWriter& out_;
    const std::size_t window_;
    const SampleOptions& options_;
    const std::function<void()>& onSampleDone_;
    M30PackStats& stats_;
    LogSink* log_;
    std::deque<bool> secondBank_; // of the samples in flight, oldest first
    OrderedWorkPool<PreparedSample> pool_;
};

// One sample to pack, and whether it plays in the second bank.
struct PackItem {
    const TSample* sample = nullptr;
    bool secondBank = false;
};

// Packs the items in their order; an item without a path was not found.
void writeConvertedRecords(M30ContainerWriter& out, const std::vector<PackItem>& items,
                           const SampleOptions& options, const std::function<void()>& onSampleDone,
                           M30PackStats& stats, LogSink* log, const std::stop_token& stop)
{
    OrderedPacking packing(out, items.size(), options, onSampleDone, stats, log);
    for (const PackItem& item : items) {
        stopIfAsked(stop);
        const TSample* sample = item.sample;
        packing.add([sample, &options] { return sample->path.empty() ? PreparedSample{} : PrepareSample(*sample, options); },
                    item.secondBank);
    }
    packing.finish(stop);
}

// A song table's entry as the packing registers it: its file at `path`, if any.
TSample sampleOfEntry(const SongSampleEntry& entry, const std::string& path)
{
    TSample sample;
    sample.id = entry.reference + 1;
    if (!path.empty())
        sample.setPath(path);
    return sample;
}

// Opening a file with the decoder costs more than copying it, so with the
// options off the samples are looked up and measured ahead from their files,
// on the shared pool, while this thread loads and writes them in registry
// order. The look-ahead keeps only the entry, the file found and two counts
// per sample, so it can run far ahead without holding sample data: only the
// sample being written is held in memory.
constexpr std::size_t ProbedAhead = 32;

void writePlainRecords(M30ContainerWriter& out, const SampleRegistry& samples,
                       const std::function<void()>& onSampleDone, M30PackStats& stats, const std::stop_token& stop)
{
    const SampleOptions plain;
    OrderedWorkPool<ProbedSample> lookAhead;
    auto next = samples.begin();
    std::vector<std::uint8_t> buffer;
    for (auto taken = samples.begin(); taken != samples.end(); ++taken) {
        stopIfAsked(stop);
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

const char* PackingStopped::what() const noexcept
{
    return "The packing was stopped.";
}

M30PackStats WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                      const SampleRegistry& samples, const std::function<void()>& onSampleDone,
                      const SampleOptions& options, LogSink* log, std::stop_token stop, Durability durability)
{
    M30ContainerWriter out(OjmFilePath(outputFolder, songIdText), scrambleIndex, durability);
    M30PackStats stats;
    if (options.convertOtherFormats || options.findByOtherExtensions) {
        std::vector<PackItem> items;
        items.reserve(static_cast<std::size_t>(samples.count()));
        for (const TSample& sample : samples)
            items.push_back({&sample, false});
        writeConvertedRecords(out, items, options, onSampleDone, stats, log, stop);
    } else {
        writePlainRecords(out, samples, onSampleDone, stats, stop);
    }

    out.commit();
    return stats;
}

M30PackStats WriteSongM30(const SongFiles& files, const std::string& outputFolder, const std::string& songIdText,
                          int scrambleIndex, const std::vector<SongSampleEntry>& entries,
                          const std::function<void()>& onSampleDone, const SampleOptions& options, LogSink* log,
                          std::stop_token stop, Durability durability)
{
    M30ContainerWriter out(OjmFilePath(outputFolder, songIdText), scrambleIndex, durability);
    M30PackStats stats;
    // Each file is one entry of the table.
    std::vector<std::string> wanted;
    std::vector<std::size_t> entryOf;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path.empty())
            continue;
        wanted.push_back(entries[i].path);
        entryOf.push_back(i);
    }

    // The records follow the order in which the files come (an archive is
    // read front to back): each file is prepared as it comes and written as
    // soon as it is ready in turn.
    OrderedPacking packing(out, wanted.size(), options, onSampleDone, stats, log);
    for (std::size_t missing = entries.size() - wanted.size(); missing > 0; --missing)
        packing.countNotFound();
    std::vector<bool> delivered(wanted.size());
    files.read(
        wanted,
        [&](std::size_t index, std::vector<std::uint8_t>& bytes) {
            stopIfAsked(stop);
            delivered[index] = true;
            const SongSampleEntry& entry = entries[entryOf[index]];
            const TSample sample = sampleOfEntry(entry, entry.file.string());
            auto data = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
            packing.add([sample, data, &options] { return PrepareSampleBytes(sample, std::move(*data), options); },
                        entry.secondBank);
        },
        stop);
    stopIfAsked(stop);
    packing.finish(stop);
    for (const bool found : delivered)
        if (!found)
            packing.countNotFound();
    out.commit();
    return stats;
}

} // namespace tarnwell
