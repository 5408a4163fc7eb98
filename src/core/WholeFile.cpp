#include "core/WholeFile.h"

#include "core/Error.h"
#include "core/FileHandle.h"

#include <cerrno>
#include <system_error>

namespace tarnwell {

FileReadOutcome ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, int& error,
                              std::uint64_t maxSize)
{
    error = 0;
    const FileHandle file = OpenFile(path, "rb");
    if (!file) {
        error = errno;
        return FileReadOutcome::CannotOpen;
    }
    // A folder opens too, but has no length to read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = ec ? ec.value() : EISDIR;
        return FileReadOutcome::CannotRead;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        error = errno;
        return FileReadOutcome::CannotRead;
    }
    const long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        error = errno;
        return FileReadOutcome::CannotRead;
    }
    if (static_cast<std::uint64_t>(length) > maxSize)
        return FileReadOutcome::TooLarge;
    bytes.resize(static_cast<std::size_t>(length));
    if (length != 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = std::ferror(file.get()) ? errno : EIO;
        return FileReadOutcome::CannotRead;
    }
    return FileReadOutcome::Read;
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes;
    int error = 0;
    switch (ReadFileBytes(path, bytes, error)) {
    case FileReadOutcome::Read:
    case FileReadOutcome::TooLarge:
        break;
    case FileReadOutcome::CannotOpen:
        throw Error("Cannot open \"" + path.string() + "\".");
    case FileReadOutcome::CannotRead:
        throw Error("Cannot read \"" + path.string() + "\".");
    }
    return bytes;
}

} // namespace tarnwell
