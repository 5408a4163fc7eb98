#include "formats/M30Writer.h"

#include "core/Error.h"
#include "core/PathLookup.h"
#include "core/ReplacingFile.h"
#include "core/OrderedWorkPool.h"
#include "formats/OggVorbisInfo.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tarnwell {

namespace {

constexpr std::uint8_t NamiKey[4] = {0x6E, 0x61, 0x6D, 0x69};

// Measures one sample on a thread of its own while the caller writes the
// same (unchanged) bytes out: the Ogg Vorbis header parsing costs about as
// much as the write, so running both at once keeps packing close to a plain
// copy. One job at a time; the destructor waits for a running job, so the
// bytes must outlive the worker.
class ProbeWorker {
public:
    ProbeWorker() : thread_([this] { run(); }) {}
    ~ProbeWorker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ProbeWorker(const ProbeWorker&) = delete;
    ProbeWorker& operator=(const ProbeWorker&) = delete;

    void start(const std::uint8_t* data, std::size_t size)
    {
        {
            std::lock_guard lock(mutex_);
            data_ = data;
            size_ = size;
            queued_ = true;
            done_ = false;
        }
        changed_.notify_all();
    }

    std::optional<OggVorbisInfo> result()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
        return result_;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return queued_ || stopping_; });
            if (!queued_)
                return;
            queued_ = false;
            const std::uint8_t* data = data_;
            const std::size_t size = size_;
            lock.unlock();
            std::optional<OggVorbisInfo> info;
            std::exception_ptr failure;
            try {
                info = MeasureOggVorbis(data, size);
            } catch (...) { // out of memory: reported on the writing thread
                failure = std::current_exception();
            }
            lock.lock();
            result_ = info;
            failure_ = failure;
            done_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool queued_ = false;
    bool done_ = false;
    bool stopping_ = false;
    std::optional<OggVorbisInfo> result_;
    std::exception_ptr failure_;
    std::thread thread_; // last: starts after the state above exists
};

void xorCopy(const std::uint8_t* from, std::uint8_t* to, std::size_t size)
{
    std::memcpy(to, from, size);
    ScrambleM30Nami(to, size);
}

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

// With the sample options on: samples are found, loaded, checked and
// converted on all cores, at most two per core in flight, while the records
// are written here in registry order.
void writeConvertedRecords(ReplacingFile& out, bool scramble, const SampleRegistry& samples,
                           const SampleOptions& options, const std::function<void()>& onSampleDone,
                           M30PackStats& stats, std::uint64_t& end, LogSink* log)
{
    const auto registered = static_cast<std::size_t>(std::distance(samples.begin(), samples.end()));
    const unsigned cores = static_cast<unsigned>(std::min<std::size_t>(usableCores(), std::max<std::size_t>(registered, 1)));
    const std::size_t window = 2 * std::size_t(cores);
    OrderedWorkPool<PreparedSample> pool(cores);
    auto next = samples.begin();
    for (auto taken = samples.begin(); taken != samples.end(); ++taken) {
        while (next != samples.end() && pool.inFlight() < window) {
            const TSample* sample = &*next++;
            pool.submit([sample, &options] { return PrepareSample(*sample, options); });
        }
        [&] {
            PreparedSample prepared = pool.takeNext();
            switch (prepared.outcome) {
            case PreparedSample::Outcome::NotFound:
                ++stats.notFound;
                return;
            case PreparedSample::Outcome::Unsupported:
                ++stats.unsupported;
                if (options.convertOtherFormats)
                    logLeftOut(log, prepared.used, prepared.reason.empty() ? "it is not Ogg Vorbis" : prepared.reason);
                return;
            case PreparedSample::Outcome::Packed:
                ++stats.packed;
                break;
            case PreparedSample::Outcome::Converted:
                ++stats.converted;
                break;
            }
            checkFits(end, prepared.data.size());
            if (scramble)
                ScrambleM30Nami(prepared.data.data(), prepared.data.size());
            const M30SampleHeader record = makeRecord(prepared.used, prepared.data.size(), prepared.info);
            out.write(layoutBytes(record), sizeof record);
            out.write(prepared.data.data(), prepared.data.size());
            end += sizeof record + prepared.data.size();
        }();
        if (onSampleDone)
            onSampleDone();
    }
}

} // namespace

void ScrambleM30Nami(std::uint8_t* data, std::size_t size)
{
    std::uint32_t key;
    std::memcpy(&key, NamiKey, 4);
    const std::size_t whole = size / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint32_t group;
        std::memcpy(&group, data + i, 4);
        group ^= key;
        std::memcpy(data + i, &group, 4);
    }
}

M30PackStats WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
                      const SampleRegistry& samples, const std::function<void()>& onSampleDone,
                      const SampleOptions& options, LogSink* log)
{
    M30Header header = makeHeader(scrambleIndex);
    const bool scramble = header.encryption == M30ScrambledNami;

    ReplacingFile out(outputFolder + "/o2ma" + songIdText + ".ojm");
    out.write(layoutBytes(header), sizeof header);

    M30PackStats stats;
    std::uint64_t end = sizeof(M30Header); // of the last packed record
    if (options.convertOtherFormats || options.findByOtherExtensions) {
        writeConvertedRecords(out, scramble, samples, options, onSampleDone, stats, end, log);
    } else {
        // Each record is written while its sample is measured: a placeholder
        // header, the data, then the real header once the measure is known. A
        // sample that turns out not to be Ogg Vorbis is overwritten by the next
        // record (or cut off at the end), so nothing of it stays in the file.
        std::uint64_t written = end;            // of everything written so far
        std::vector<std::uint8_t> data;         // the one sample held in memory
        std::vector<std::uint8_t> scrambled;    // a window of its scrambled bytes
        ProbeWorker probe;                      // after `data`: stops using it first
        const M30SampleHeader placeholder{};
        for (const TSample& sample : samples) {
            [&] {
                if (sample.type != "OGG") {
                    ++(FindExistingFile(sample.path) ? stats.unsupported : stats.notFound);
                    return;
                }
                const auto file = FindExistingFile(sample.path);
                if (!file) {
                    ++stats.notFound;
                    return;
                }
                if (!LoadSampleFile(*file, data)) {
                    ++stats.unsupported;
                    return;
                }
                checkFits(end, data.size());

                probe.start(data.data(), data.size());
                out.write(&placeholder, sizeof placeholder);
                if (scramble) {
                    // Windows of a multiple of four bytes keep the groups in step.
                    constexpr std::size_t Window = 1 << 20;
                    scrambled.resize(std::min(Window, data.size()));
                    for (std::size_t at = 0; at < data.size(); at += Window) {
                        const std::size_t length = std::min(Window, data.size() - at);
                        xorCopy(data.data() + at, scrambled.data(), length);
                        out.write(scrambled.data(), length);
                    }
                } else {
                    out.write(data.data(), data.size());
                }
                const std::uint64_t recordEnd = end + sizeof(M30SampleHeader) + data.size();
                written = std::max(written, recordEnd);

                const std::optional<OggVorbisInfo> info = probe.result();
                if (!info) {
                    ++stats.unsupported;
                    out.seek(end);
                    return;
                }
                const M30SampleHeader record = makeRecord(sample, data.size(), *info);
                out.seek(end);
                out.write(layoutBytes(record), sizeof record);
                out.seek(recordEnd);
                end = recordEnd;

                ++stats.packed;
            }();
            if (onSampleDone)
                onSampleDone();
        }
        if (written > end)
            out.truncate(end);
    }

    header.sampleCount = stats.packed + stats.converted;
    header.payloadSize = static_cast<std::int32_t>(end - sizeof(M30Header));
    out.seek(0);
    out.write(layoutBytes(header), sizeof header);
    out.commit();
    return stats;
}

} // namespace tarnwell
