#include "convert/PackSamples.h"

#include "core/OrderedWorkPool.h"
#include "core/PathLookup.h"
#include "formats/M30Writer.h"
#include "formats/OggVorbisInfo.h"
#include "formats/OjnWriter.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarnwell {

namespace {

void logLeftOut(LogSink* log, const TSample& sample, const std::string& reason)
{
    if (log)
        log->append("  Warning: Sample " + std::to_string(sample.id) + " \"" + sample.path
                    + "\" was left out: " + reason + ".");
}

// No more workers than there are samples: the window of look-ahead is sized by this.
unsigned workerThreads(const SampleRegistry& samples)
{
    return std::min(WorkPool::shared().threadCount(), static_cast<unsigned>(std::max(samples.count(), 1)));
}

void stopIfAsked(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw PackingStopped();
}

// With the sample options on: samples are found, loaded, checked and
// converted on the shared pool, at most two per core in flight, while the
// records are written here in registry order.
void writeConvertedRecords(M30ContainerWriter& out, const SampleRegistry& samples,
                           const SampleOptions& options, const std::function<void()>& onSampleDone,
                           M30PackStats& stats, LogSink* log, const std::stop_token& stop)
{
    const unsigned cores = workerThreads(samples);
    const std::size_t window = 2 * std::size_t(cores);
    OrderedWorkPool<PreparedSample> pool;
    auto next = samples.begin();
    for (auto taken = samples.begin(); taken != samples.end(); ++taken) {
        stopIfAsked(stop);
        while (next != samples.end() && pool.inFlight() < window) {
            const TSample* sample = &*next++;
            pool.submit([sample, &options] { return PrepareSample(*sample, options); });
        }
        PreparedSample prepared = pool.takeNext();
        switch (prepared.outcome) {
        case PreparedSample::Outcome::NotFound:
            ++stats.notFound;
            break;
        case PreparedSample::Outcome::Unsupported:
            ++stats.unsupported;
            if (options.convertOtherFormats)
                logLeftOut(log, prepared.used, prepared.reason.empty() ? "it is not Ogg Vorbis" : prepared.reason);
            break;
        case PreparedSample::Outcome::Packed:
        case PreparedSample::Outcome::Converted:
            ++(prepared.outcome == PreparedSample::Outcome::Packed ? stats.packed : stats.converted);
            out.append(prepared.used, prepared.data, prepared.info);
            break;
        }
        if (onSampleDone)
            onSampleDone();
    }
}

// A registered sample as the look-ahead found it.
struct ProbedSample {
    std::optional<std::filesystem::path> file;
    std::optional<OggVorbisInfo> info; // set for a file of type "OGG" that opens as Ogg Vorbis
};

// Only files of type "OGG" that open as Ogg Vorbis are packed. Opening a file
// with the decoder costs more than copying it, so the samples are looked up
// and measured ahead from their files, on one thread per core, while this
// thread loads and writes them in registry order. The look-ahead keeps only
// the file found and two counts per sample, so it can run far ahead without
// holding sample data: only the sample being written is held in memory.
constexpr std::size_t ProbedAhead = 32;

void writePlainRecords(M30ContainerWriter& out, const SampleRegistry& samples,
                       const std::function<void()>& onSampleDone, M30PackStats& stats, const std::stop_token& stop)
{
    OrderedWorkPool<ProbedSample> lookAhead;
    auto next = samples.begin();
    std::vector<std::uint8_t> data;
    for (const TSample& sample : samples) {
        stopIfAsked(stop);
        while (next != samples.end() && lookAhead.inFlight() < ProbedAhead) {
            const TSample* ahead = &*next++;
            lookAhead.submit([ahead] {
                ProbedSample probed;
                probed.file = FindExistingFile(ahead->path);
                if (probed.file && ahead->type == "OGG")
                    probed.info = MeasureOggVorbisFile(*probed.file);
                return probed;
            });
        }
        const ProbedSample probed = lookAhead.takeNext();
        if (!probed.file) {
            ++stats.notFound;
        } else if (!probed.info || !LoadSampleFile(*probed.file, data)) {
            ++stats.unsupported;
        } else {
            out.append(sample, data, *probed.info);
            ++stats.packed;
        }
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
                      const SampleOptions& options, LogSink* log, std::stop_token stop)
{
    M30ContainerWriter out(OjmFilePath(outputFolder, songIdText), scrambleIndex);
    M30PackStats stats;
    if (options.convertOtherFormats || options.findByOtherExtensions) {
        writeConvertedRecords(out, samples, options, onSampleDone, stats, log, stop);
    } else {
        writePlainRecords(out, samples, onSampleDone, stats, stop);
    }

    out.commit();
    return stats;
}

} // namespace tarnwell
