#include "library/ZipDirectory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

namespace tarnwell {

namespace {

// A record of the central directory is 46 bytes before its name, extra
// fields and comment; the end record 22, the Zip64 end record 56 and its
// locator 20.
constexpr std::size_t RecordFixedSize = 46;
constexpr std::size_t EndSize = 22;
constexpr std::size_t Zip64EndSize = 56;
constexpr std::size_t Zip64LocatorSize = 20;
// The end record is looked for in the file's last 16 KB, as libarchive does.
constexpr std::size_t EndSearch = 16 * 1024;
constexpr std::uint64_t NoOffset = 0xFFFF'FFFF;

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t le64(const std::uint8_t* p)
{
    return le32(p) | std::uint64_t(le32(p + 4)) << 32;
}

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool signature(const std::uint8_t* p, char third, char fourth)
{
    return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

class File {
public:
    explicit File(const std::filesystem::path& path)
        : in_(path, std::ios::binary)
    {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const std::streamoff end = in_.tellg();
            size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }
    bool open() const { return static_cast<bool>(in_); }
    std::uint64_t size() const { return size_; }

    // `size` bytes at `at`; false when the file ends before them. Reads
    // that follow one another come from one buffer.
    bool read(std::uint64_t at, std::uint8_t* data, std::size_t size)
    {
        if (at > size_ || size > size_ - at)
            return false;
        if (at < bufferAt_ || at + size > bufferAt_ + buffer_.size()) {
            if (size > piece) {
                in_.clear();
                in_.seekg(static_cast<std::streamoff>(at));
                return static_cast<bool>(in_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size)));
            }
            buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece, size_ - at)));
            bufferAt_ = at;
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(at));
            if (!in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()))) {
                buffer_.clear();
                return false;
            }
        }
        std::memcpy(data, &buffer_[static_cast<std::size_t>(at - bufferAt_)], size);
        return true;
    }

private:
    static constexpr std::size_t piece = 256 * 1024;
    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferAt_ = 0;
};

struct End {
    std::int64_t stated = 0;   // where the directory says it starts
    std::int64_t searchFrom = 0; // where its first record is looked for
    bool zip64 = false;
};

// The end record as libarchive's seekable reader bids on it.
std::optional<End> findEnd(File& file)
{
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(EndSearch, file.size()));
    if (tail <= EndSize)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(tail);
    const std::uint64_t tailAt = file.size() - tail;
    if (!file.read(tailAt, bytes.data(), tail))
        return std::nullopt;
    // The last one; a record at the tail's very first byte is not looked at.
    std::size_t i = tail - EndSize;
    while (i > 0 && !signature(&bytes[i], 5, 6))
        --i;
    if (i == 0)
        return std::nullopt;
    const std::uint8_t* p = &bytes[i];
    const std::int64_t at = static_cast<std::int64_t>(tailAt + i);

    std::optional<End> end;
    if (le16(p + 4) == 0 && le16(p + 6) == 0 && le16(p + 10) == le16(p + 8)) {
        const std::uint32_t size = le32(p + 12);
        const std::uint32_t offset = le32(p + 16);
        if (static_cast<std::int64_t>(static_cast<std::uint32_t>(offset + size)) <= at)
            end = End{offset, at - size, false};
    }
    if (i >= Zip64LocatorSize && signature(p - Zip64LocatorSize, 6, 7)) {
        const std::uint8_t* locator = p - Zip64LocatorSize;
        std::array<std::uint8_t, Zip64EndSize> record{};
        const std::uint64_t recordAt = le64(locator + 8);
        if (le32(locator + 4) == 0 && le32(locator + 16) == 1 && recordAt <= std::uint64_t(INT64_MAX)
            && file.read(recordAt, record.data(), record.size())) {
            const std::uint64_t recordSize = le64(record.data() + 4) + 12;
            std::vector<std::uint8_t> whole(Zip64EndSize);
            if (recordSize >= Zip64EndSize && recordSize <= 16384) {
                whole.resize(static_cast<std::size_t>(recordSize));
                if (file.read(recordAt, whole.data(), whole.size()) && le32(&whole[16]) == 0 && le32(&whole[20]) == 0
                    && le64(&whole[24]) == le64(&whole[32]) && le64(&whole[48]) <= std::uint64_t(INT64_MAX)) {
                    const auto stated = static_cast<std::int64_t>(le64(&whole[48]));
                    end = End{stated, stated, true};
                }
            }
        }
    }
    return end;
}

// The first record or end record at or after `from`.
std::optional<std::uint64_t> findFirstRecord(File& file, std::int64_t from)
{
    if (from < 0)
        return std::nullopt;
    constexpr std::size_t piece = 64 * 1024;
    std::vector<std::uint8_t> bytes(piece + 3);
    for (std::uint64_t at = static_cast<std::uint64_t>(from); at + 4 <= file.size();) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece + 3, file.size() - at));
        if (!file.read(at, bytes.data(), n))
            return std::nullopt;
        for (std::size_t i = 0; i + 4 <= n; ++i)
            if (signature(&bytes[i], 1, 2) || signature(&bytes[i], 5, 6) || signature(&bytes[i], 6, 6))
                return at + i;
        at += n - 3;
    }
    return std::nullopt;
}

// The local header's place as libarchive takes it from the extra fields: a
// Zip64 field gives it when the record's own is 0xFFFFFFFF (after the
// correction for bytes before the zip, so only when there are none). False
// for extra fields libarchive refuses.
bool localHeaderFromExtra(const std::uint8_t* extra, std::size_t length, std::uint32_t uncompressed,
                          std::uint32_t compressed, std::int64_t& localHeader)
{
    if (length == 0)
        return true;
    if (length < 4)
        return std::all_of(extra, extra + length, [](std::uint8_t b) { return b == 0; });
    for (std::size_t offset = 0; offset + 4 <= length;) {
        const std::uint16_t id = le16(extra + offset);
        std::size_t size = le16(extra + offset + 2);
        offset += 4;
        if (offset + size > length)
            return false;
        if (id == 0x0001) {
            std::size_t field = offset;
            const auto take = [&](std::uint64_t& value) {
                if (size < 8 || le64(extra + field) > std::uint64_t(INT64_MAX))
                    return false;
                value = le64(extra + field);
                field += 8;
                size -= 8;
                return true;
            };
            std::uint64_t value = 0;
            if (uncompressed == NoOffset && !take(value))
                return false;
            if (compressed == NoOffset && !take(value))
                return false;
            if (localHeader == std::int64_t(NoOffset)) {
                if (!take(value))
                    return false;
                localHeader = static_cast<std::int64_t>(value);
            }
            offset = field;
        }
        offset += size;
    }
    return true;
}

} // namespace

std::optional<ZipDirectory> ReadZipDirectory(const std::filesystem::path& path, std::vector<std::string>* names,
                                             std::size_t maxRecords)
{
    File file(path);
    if (!file.open())
        return std::nullopt;
    const std::optional<End> end = findEnd(file);
    if (!end)
        return std::nullopt;
    const std::optional<std::uint64_t> first = findFirstRecord(file, end->searchFrom);
    if (!first)
        return std::nullopt;
    ZipDirectory directory;
    directory.start = *first;
    directory.statedStart = static_cast<std::uint64_t>(end->stated);
    directory.zip64 = end->zip64;
    const std::int64_t correction = static_cast<std::int64_t>(*first) - end->stated;

    struct Found {
        std::int64_t localHeader;
        ZipDirectory::Record record;
        std::string name;
    };
    std::vector<Found> found;
    std::vector<std::uint8_t> bytes(RecordFixedSize);
    for (std::uint64_t at = *first;;) {
        if (!file.read(at, bytes.data(), 4))
            return std::nullopt;
        if (signature(bytes.data(), 6, 6) || signature(bytes.data(), 5, 6))
            break;
        if (!signature(bytes.data(), 1, 2) || found.size() == maxRecords
            || !file.read(at, bytes.data(), RecordFixedSize))
            return std::nullopt;
        const std::size_t nameSize = le16(&bytes[28]);
        const std::size_t extraSize = le16(&bytes[30]);
        const std::size_t commentSize = le16(&bytes[32]);
        std::vector<std::uint8_t> variable(nameSize + extraSize);
        if (!file.read(at + RecordFixedSize, variable.data(), variable.size()))
            return std::nullopt;
        std::int64_t localHeader = std::int64_t(le32(&bytes[42])) + correction;
        if (!localHeaderFromExtra(variable.data() + nameSize, extraSize, le32(&bytes[24]), le32(&bytes[20]),
                                  localHeader))
            return std::nullopt;
        Found& record = found.emplace_back();
        record.localHeader = localHeader;
        record.record = {at, static_cast<std::uint32_t>(RecordFixedSize + nameSize + extraSize)};
        if (names)
            record.name.assign(variable.begin(), variable.begin() + static_cast<std::ptrdiff_t>(nameSize));
        at += RecordFixedSize + nameSize + extraSize + commentSize;
    }
    // By the local headers' places; of two at one place, the first.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.localHeader < b.localHeader; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Found& a, const Found& b) { return a.localHeader == b.localHeader; }),
                found.end());
    directory.records.reserve(found.size());
    if (names)
        names->clear();
    for (Found& record : found) {
        directory.records.push_back(record.record);
        if (names)
            names->push_back(std::move(record.name));
    }
    return directory;
}

std::optional<std::vector<std::uint8_t>> ZipDirectoryOf(const std::filesystem::path& path,
                                                        const ZipDirectory& directory,
                                                        const std::vector<std::size_t>& records)
{
    File file(path);
    if (!file.open())
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (const std::size_t r : records) {
        const ZipDirectory::Record& record = directory.records.at(r);
        const std::size_t at = bytes.size();
        bytes.resize(at + record.size);
        if (!file.read(record.at, &bytes[at], record.size) || !signature(&bytes[at], 1, 2))
            return std::nullopt;
        bytes[at + 32] = bytes[at + 33] = 0; // no comment
    }
    const std::uint64_t size = bytes.size();
    const std::uint64_t count = records.size();
    if (directory.zip64) {
        // A reader looks for the records from where the Zip64 end record
        // says they start, as it did in the file itself.
        const std::uint64_t endAt = directory.start + size;
        bytes.insert(bytes.end(), {'P', 'K', 6, 6});
        put(bytes, Zip64EndSize - 12, 8);
        put(bytes, 45, 2);
        put(bytes, 45, 2);
        put(bytes, 0, 4);
        put(bytes, 0, 4);
        put(bytes, count, 8);
        put(bytes, count, 8);
        put(bytes, size, 8);
        put(bytes, directory.statedStart, 8);
        bytes.insert(bytes.end(), {'P', 'K', 6, 7});
        put(bytes, 0, 4);
        put(bytes, endAt, 8);
        put(bytes, 1, 4);
        bytes.insert(bytes.end(), {'P', 'K', 5, 6});
        put(bytes, 0, 4);
        put(bytes, 0xFFFF, 2);
        put(bytes, 0xFFFF, 2);
        put(bytes, NoOffset, 4);
        put(bytes, NoOffset, 4);
        put(bytes, 0, 2);
        return bytes;
    }
    // A reader looks for the records where the end record lies less their
    // size: at `start`, as in the file.
    const std::uint64_t endAt = directory.start + size;
    if (directory.statedStart > NoOffset || size > NoOffset
        || std::uint64_t(static_cast<std::uint32_t>(directory.statedStart + size)) > endAt)
        return std::nullopt;
    bytes.insert(bytes.end(), {'P', 'K', 5, 6});
    put(bytes, 0, 4);
    put(bytes, std::min<std::uint64_t>(count, 0xFFFF), 2);
    put(bytes, std::min<std::uint64_t>(count, 0xFFFF), 2);
    put(bytes, size, 4);
    put(bytes, directory.statedStart, 4);
    put(bytes, 0, 2);
    return bytes;
}

} // namespace tarnwell
