#include "formats/M30Writer.h"

#include "core/Error.h"
#include "core/PathLookup.h"
#include "core/ReplacingFile.h"
#include "formats/OggVorbisInfo.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwell {

namespace {

constexpr std::uint8_t NamiKey[4] = {0x6E, 0x61, 0x6D, 0x69};

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

[[noreturn]] void failLoading(const std::filesystem::path& path, int error)
{
    throw Error("Cannot read the sample \"" + path.string() + "\": " + std::strerror(error));
}

// Loads the whole file into `data` (whose capacity is reused from sample to
// sample). false when the file cannot be opened, which makes the sample not
// valid; a file that opens but cannot be read stops the container.
bool loadSample(const std::filesystem::path& path, std::vector<std::uint8_t>& data)
{
    FileHandle file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        failLoading(path, errno);
    const long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        failLoading(path, errno);
    if (static_cast<unsigned long>(length) > 0x7FFFFFFFul)
        throw Error("The sample \"" + path.string() + "\" is larger than 2 GB.");
    data.resize(static_cast<std::size_t>(length));
    if (length != 0 && std::fread(data.data(), 1, data.size(), file.get()) != data.size())
        failLoading(path, std::ferror(file.get()) ? errno : EIO);
    return true;
}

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

void WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
              const SampleRegistry& samples, const std::function<void()>& onSamplePacked)
{
    M30Header header{};
    std::memcpy(header.signature, "M30", 4);
    header.version = M30Version;
    header.encryption = scrambleIndex != 0 ? M30ScrambledNami : M30Plain;
    header.sampleCount = 0;
    header.dataOffset = static_cast<std::int32_t>(sizeof(M30Header));
    header.payloadSize = 0;
    header.reserved = 0;
    const bool scramble = header.encryption == M30ScrambledNami;

    ReplacingFile out(outputFolder + "/o2ma" + songIdText + ".ojm");
    out.write(layoutBytes(header), sizeof header);

    // Each record is written while its sample is measured: a placeholder
    // header, the data, then the real header once the measure is known. A
    // sample that turns out not to be Ogg Vorbis is overwritten by the next
    // record (or cut off at the end), so nothing of it stays in the file.
    std::int32_t sampleCount = 0;
    std::uint64_t end = sizeof(M30Header);  // of the last packed record
    std::uint64_t written = end;            // of everything written so far
    std::vector<std::uint8_t> data;         // the one sample held in memory
    std::vector<std::uint8_t> scrambled;    // a window of its scrambled bytes
    ProbeWorker probe;                      // after `data`: stops using it first
    const M30SampleHeader placeholder{};
    for (const TSample& sample : samples) {
        if (sample.type != "OGG")
            continue;
        const auto file = FindExistingFile(sample.path);
        if (!file || !loadSample(*file, data))
            continue;
        // Every offset and size of the container is a signed 32-bit field.
        if (end + sizeof(M30SampleHeader) + data.size() > 0x7FFFFFFFull)
            throw Error("The samples do not fit into one OJM file (2 GB at most).");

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
            out.seek(end);
            continue;
        }
        M30SampleHeader record{};
        copyName(record.name, sample.name);
        record.size = static_cast<std::int32_t>(data.size());
        record.sampleKind = 5;
        record.sampleSubKind = 2;
        record.sampleFlag = 1;
        record.reference = sample.id - 1;
        const auto frames = static_cast<std::uint32_t>(info->totalFrames);
        record.decodedBytes = static_cast<std::int32_t>(
            frames * static_cast<std::uint32_t>(info->channels) * 2u);
        out.seek(end);
        out.write(layoutBytes(record), sizeof record);
        out.seek(recordEnd);
        end = recordEnd;

        ++sampleCount;
        if (onSamplePacked)
            onSamplePacked();
    }
    if (written > end)
        out.truncate(end);

    header.sampleCount = sampleCount;
    header.payloadSize = static_cast<std::int32_t>(end - sizeof(M30Header));
    out.seek(0);
    out.write(layoutBytes(header), sizeof header);
    out.commit();
}

} // namespace tarnwell
