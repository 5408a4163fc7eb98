#include "formats/M30Reader.h"

#include "core/Error.h"
#include "core/FileHandle.h"
#include "core/LittleEndian.h"
#include "core/WholeFile.h"
#include "formats/M30Writer.h"
#include "formats/OggVorbisInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace tarnwell {

namespace {

constexpr std::size_t HeaderSize = sizeof(M30Header);
constexpr std::size_t RecordHeaderSize = sizeof(M30SampleHeader);

// Walks the header and the sample records; `readAt(pos, count, out)` copies
// `count` bytes from `pos` of the file's `size` bytes. The records' data is
// copied when `withData`, else only where it lies.
template <class ReadAt>
M30File parseM30(std::uint64_t size, ReadAt readAt, const std::string& name, bool withData)
{
    const std::string prefix = "\"" + name + "\" is not an M30 sample file: ";
    if (size < HeaderSize)
        throw Error(prefix + "it is shorter than the 28-byte header.");
    M30Header header;
    readAt(0, sizeof header, &header);
    if (std::memcmp(&header, "M30", 4) != 0)
        throw Error(prefix + "the signature \"M30\" is missing.");
    M30File file;
    file.fileSize = size;
    file.version = header.version;
    file.encryption = header.encryption;
    file.sampleCount = header.sampleCount;
    file.dataOffset = header.dataOffset;
    file.payloadSize = header.payloadSize;
    file.reserved = header.reserved;
    if (file.dataOffset < static_cast<std::int32_t>(HeaderSize) || static_cast<std::uint64_t>(file.dataOffset) > size)
        throw Error(prefix + "its data offset lies outside the file.");

    std::uint64_t pos = static_cast<std::uint64_t>(file.dataOffset);
    for (std::int32_t i = 0; i < file.sampleCount; ++i) {
        if (size - pos < RecordHeaderSize)
            throw Error(prefix + "sample record " + std::to_string(i + 1) + " is cut off.");
        M30SampleHeader sample;
        readAt(pos, sizeof sample, &sample);
        M30SampleRecord record;
        record.name.assign(sample.name, strnlen(sample.name, sizeof sample.name));
        record.size = sample.size;
        record.kind = sample.sampleKind;
        record.subKind = sample.sampleSubKind;
        record.flag = sample.sampleFlag;
        record.reference = sample.reference;
        record.decodedBytes = sample.decodedBytes;
        pos += RecordHeaderSize;
        if (record.size < 0 || static_cast<std::uint64_t>(record.size) > size - pos)
            throw Error(prefix + "the data of sample record " + std::to_string(i + 1) + " runs past its end.");
        record.offset = pos;
        if (withData) {
            record.data.resize(static_cast<std::size_t>(record.size));
            readAt(pos, record.data.size(), record.data.data());
        }
        pos += static_cast<std::uint64_t>(record.size);
        file.samples.push_back(std::move(record));
    }
    return file;
}

// An open file read at any place; throws "Cannot read" when it cannot.
class FileReader {
public:
    explicit FileReader(const std::string& path) : path_(path)
    {
        // Opened as whole files are: a named pipe in the file's place is
        // refused instead of waited for.
        int error = 0;
        const FileReadOutcome opened = OpenRegularFile(path, file_, error);
        if (opened == FileReadOutcome::CannotOpen)
            throw Error("Cannot open \"" + path + "\".");
        if (opened != FileReadOutcome::Read || std::fseek(file_.get(), 0, SEEK_END) != 0)
            throw Error("Cannot read \"" + path + "\".");
        const long length = std::ftell(file_.get());
        if (length < 0)
            throw Error("Cannot read \"" + path + "\".");
        size_ = static_cast<std::uint64_t>(length);
    }
    std::uint64_t size() const { return size_; }
    void readAt(std::uint64_t pos, std::size_t count, void* out)
    {
        if (std::fseek(file_.get(), static_cast<long>(pos), SEEK_SET) != 0
            || std::fread(out, 1, count, file_.get()) != count)
            throw Error("Cannot read \"" + path_ + "\".");
    }

private:
    std::string path_;
    FileHandle file_;
    std::uint64_t size_ = 0;
};

} // namespace

M30File ParseM30(std::span<const std::uint8_t> bytes, const std::string& name)
{
    return parseM30(
        bytes.size(),
        [&](std::uint64_t pos, std::size_t count, void* out) {
            // An empty record reads nothing (and its buffer may be no buffer).
            if (count > 0)
                std::memcpy(out, bytes.data() + pos, count);
        },
        name, true);
}

M30File ReadM30(const std::string& path)
{
    return ParseM30(ReadWholeFile(path), path);
}

M30File ReadM30Records(const std::string& path)
{
    FileReader file(path);
    return parseM30(
        file.size(), [&](std::uint64_t pos, std::size_t count, void* out) { file.readAt(pos, count, out); }, path,
        false);
}

std::vector<std::uint8_t> ReadM30Data(const std::string& path, const M30SampleRecord& record)
{
    FileReader file(path);
    if (record.offset + static_cast<std::uint64_t>(std::max(record.size, 0)) > file.size())
        throw Error("Cannot read \"" + path + "\".");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max(record.size, 0)));
    file.readAt(record.offset, data.size(), data.data());
    return data;
}

bool Descramble(std::vector<std::uint8_t>& data, std::int32_t encryption)
{
    if (encryption == M30Plain)
        return true;
    if (encryption == M30ScrambledNami)
        ScrambleM30Nami(data.data(), data.size());
    else if (encryption == 32)
        ScrambleM30(data.data(), data.size(), {0x30, 0x34, 0x31, 0x32});
    else
        return false;
    return true;
}

OggVorbisProbe ProbeOggVorbis(std::span<const std::uint8_t> data)
{
    OggVorbisProbe probe;
    const auto info = MeasureOggVorbis(data.data(), data.size());
    if (!info)
        return probe;
    probe.valid = true;
    probe.channels = info->channels;
    // The measure says -1 where nothing decodes; a probe counts that as no frames.
    probe.frames = std::max<std::int64_t>(info->totalFrames, 0);
    return probe;
}

} // namespace tarnwell
