#pragma once
// Reading a whole input file into memory, for the readers that parse it from
// bytes and for the sample and picture loaders.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace tarnwell {

enum class FileReadOutcome { Read, CannotOpen, CannotRead, TooLarge };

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

} // namespace tarnwell
