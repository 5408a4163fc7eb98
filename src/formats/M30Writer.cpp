#include "formats/M30Writer.h"

#include "core/Error.h"
#include "core/PathLookup.h"
#include "core/ReplacingFile.h"
#include "core/OrderedWorkPool.h"
#include "formats/OggVorbisInfo.h"
#include "formats/OjnWriter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tarnwell {

namespace {

void copyName(char (&field)[32], const std::string& name)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

M30SampleHeader makeRecord(const TSample& sample, std::size_t size, const OggVorbisInfo& info)
{
    M30SampleHeader record{};
    copyName(record.name, sample.name);
    record.size = static_cast<std::int32_t>(size);
    record.sampleKind = 5;
    record.sampleSubKind = 2;
    record.sampleFlag = 1;
    record.reference = sample.id - 1;
    const auto frames = static_cast<std::uint32_t>(info.totalFrames);
    record.decodedBytes = static_cast<std::int32_t>(frames * static_cast<std::uint32_t>(info.channels) * 2u);
    return record;
}

M30Header makeHeader(int scrambleIndex)
{
    M30Header header{};
    std::memcpy(header.signature, "M30", 4);
    header.version = M30Version;
    header.encryption = scrambleIndex != 0 ? M30ScrambledNami : M30Plain;
    header.sampleCount = 0;
    header.dataOffset = static_cast<std::int32_t>(sizeof(M30Header));
    header.payloadSize = 0;
    header.reserved = 0;
    return header;
}

// Every offset and size of the container is a signed 32-bit field.
void checkFits(std::uint64_t end, std::size_t size)
{
    if (end + sizeof(M30SampleHeader) + size > 0x7FFFFFFFull)
        throw Error("The samples do not fit into one OJM file (2 GB at most).");
}

// Appends one record: the sample header, then the data (scrambled in place
// when asked), and moves `end` past it.
void appendRecord(ReplacingFile& out, const TSample& sample, std::vector<std::uint8_t>& data,
                  const OggVorbisInfo& info, bool scramble, std::uint64_t& end)
{
    checkFits(end, data.size());
    if (scramble)
        ScrambleM30Nami(data.data(), data.size());
    const M30SampleHeader record = makeRecord(sample, data.size(), info);
    out.write(layoutBytes(record), sizeof record);
    out.write(data.data(), data.size());
    end += sizeof record + data.size();
}

void logLeftOut(LogSink* log, const TSample& sample, const std::string& reason)
{
    if (log)
        log->append("  Warning: Sample " + std::to_string(sample.id) + " \"" + sample.path
                    + "\" was left out: " + reason + ".");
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

// With the sample options on: samples are found, loaded, checked and
// converted on all cores, at most two per core in flight, while the records
// are written here in registry order.
void writeConvertedRecords(ReplacingFile& out, bool scramble, const SampleRegistry& samples,
                           const SampleOptions& options, const std::function<void()>& onSampleDone,
                           M30PackStats& stats, std::uint64_t& end, LogSink* log)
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
            appendRecord(out, prepared.used, prepared.data, prepared.info, scramble, end);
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

void writePlainRecords(ReplacingFile& out, bool scramble, const SampleRegistry& samples,
                       const std::function<void()>& onSampleDone, M30PackStats& stats, std::uint64_t& end)
{
    OrderedWorkPool<ProbedSample> lookAhead(workerThreads(samples));
    auto next = samples.begin();
    std::vector<std::uint8_t> data;
    for (const TSample& sample : samples) {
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
            appendRecord(out, sample, data, *probed.info, scramble, end);
            ++stats.packed;
        }
        if (onSampleDone)
            onSampleDone();
    }
}

} // namespace

void ScrambleM30(std::uint8_t* data, std::size_t size, const std::array<std::uint8_t, 4>& key)
{
    std::uint32_t word;
    std::memcpy(&word, key.data(), 4);
    const std::size_t whole = size / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint32_t group;
        std::memcpy(&group, data + i, 4);
        group ^= word;
        std::memcpy(data + i, &group, 4);
    }
}

M30PackStats WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                      const SampleRegistry& samples, const std::function<void()>& onSampleDone,
                      const SampleOptions& options, LogSink* log, Durability durability)
{
    M30Header header = makeHeader(scrambleIndex);
    const bool scramble = header.encryption == M30ScrambledNami;

    ReplacingFile out(OjmFilePath(outputFolder, songIdText), durability);
    out.write(layoutBytes(header), sizeof header);

    M30PackStats stats;
    std::uint64_t end = sizeof(M30Header); // of the last packed record
    if (options.convertOtherFormats || options.findByOtherExtensions) {
        writeConvertedRecords(out, scramble, samples, options, onSampleDone, stats, end, log);
    } else {
        writePlainRecords(out, scramble, samples, onSampleDone, stats, end);
    }

    header.sampleCount = stats.packed + stats.converted;
    header.payloadSize = static_cast<std::int32_t>(end - sizeof(M30Header));
    out.seek(0);
    out.write(layoutBytes(header), sizeof header);
    out.commit();
    return stats;
}

} // namespace tarnwell
