#pragma once
// A zip's central directory, read on its own so that a few entries of a zip
// of many can be read without walking the entries stored before them. The
// records come in the order in which libarchive's seekable zip reader gives
// the entries (by where their local headers lie; of two records naming one
// place, the first), found the way that reader finds them: the last end
// record in the file's last 16 KB, its Zip64 record when one precedes it, and
// the first record at or after the place the end record gives (a zip with
// bytes before it, as self-extracting archives are, has its records further
// on than it says).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

struct ZipDirectory {
    struct Record {
        std::uint64_t at = 0;   // where the record lies in the file
        std::uint32_t size = 0; // its fixed part, name and extra fields (its comment left out)
    };
    std::uint64_t start = 0;       // where the first record lies
    std::uint64_t statedStart = 0; // where the end record says it lies
    bool zip64 = false;            // the end record is a Zip64 one
    std::vector<Record> records;   // in the order of the entries
};

// The central directory of `file`, with each record's stored name in `names`
// when it is given. Nothing when the file has none that libarchive's
// seekable reader would read, it cannot be read, or it holds more than
// `maxRecords` records.
std::optional<ZipDirectory> ReadZipDirectory(const std::filesystem::path& file,
                                             std::vector<std::string>* names = nullptr,
                                             std::size_t maxRecords = 1'000'000);

// What follows ZipDirectory::start in a copy of `file` that holds the
// entries `records` (positions in directory.records, ascending) alone: their
// records (without comments) and an end record. The bytes before `start`
// stay the file's own, so each local header stays where its record says.
// Nothing when the file's records cannot be read again or the end record
// would not lead a reader to them.
std::optional<std::vector<std::uint8_t>> ZipDirectoryOf(const std::filesystem::path& file,
                                                        const ZipDirectory& directory,
                                                        const std::vector<std::size_t>& records);

} // namespace tarnwell
