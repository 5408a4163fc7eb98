#pragma once
// Reading a whole input file into memory, for the readers that parse it from
// bytes and for the sample and picture loaders.
#include "core/FileHandle.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tarnwell {

enum class FileReadOutcome { Read, CannotOpen, CannotRead, TooLarge };

// Opens the regular file at `path` for reading (Read), as ReadFileBytes
// does: CannotOpen or CannotRead with `error` set otherwise, a named pipe or a
// device refused without waiting for a writer.
FileReadOutcome OpenRegularFile(const std::filesystem::path& path, FileHandle& file, int& error);

// Reads all bytes of the regular file at `path` into `bytes` (whose capacity
// is reused). A file longer than `maxSize` is not read. On CannotOpen and
// CannotRead, `error` holds the errno value of the failing step. Anything
// else than a regular file (a folder: EISDIR; a named pipe, a device:
// EINVAL) is CannotRead, without waiting for a writer of a pipe.
FileReadOutcome ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, int& error,
                              std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max());

// All bytes of the file at `path`; throws tarnwell::Error "Cannot open ..."
// when it does not open and "Cannot read ..." when reading fails.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

// All bytes of a file for a reader that only looks at them, mapped into
// memory from `mapFrom` bytes on where the system allows it, read with
// ReadWholeFile otherwise (and with its errors). Reading 100 MB into fresh
// memory costs about half a second of processor time in page faults and
// copying, mapping it a tenth of that. A mapped file that another program
// shortens while it is mapped stops this one (SIGBUS): hold the bytes only
// while reading them. Files below `mapFrom`, which every chart we write is,
// are read.
class WholeFileBytes {
public:
    static constexpr std::uint64_t MapFrom = 4 << 20;

    explicit WholeFileBytes(const std::filesystem::path& path, std::uint64_t mapFrom = MapFrom);
    ~WholeFileBytes();
    WholeFileBytes(const WholeFileBytes&) = delete;
    WholeFileBytes& operator=(const WholeFileBytes&) = delete;

    std::span<const std::uint8_t> bytes() const { return mapped_ ? std::span(mapped_, size_) : std::span(read_); }
    bool mapped() const { return mapped_ != nullptr; }

private:
    const std::uint8_t* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> read_;
};

} // namespace tarnwell
