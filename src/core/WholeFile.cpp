#include "core/WholeFile.h"

#include "core/Error.h"
#include "core/FileHandle.h"

#include <cerrno>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwell {

FileReadOutcome OpenRegularFile(const std::filesystem::path& path, FileHandle& file, int& error)
{
    error = 0;
#ifndef _WIN32
    // Opened without waiting: a named pipe or a device in the file's place
    // would otherwise hold the open, or the read, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return FileReadOutcome::CannotOpen;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return FileReadOutcome::CannotRead;
    }
    file.reset(::fdopen(fd, "rb"));
    if (!file) {
        error = errno;
        ::close(fd);
        return FileReadOutcome::CannotOpen;
    }
#else
    file = OpenFile(path, "rb");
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
#endif
    return FileReadOutcome::Read;
}

FileReadOutcome ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, int& error,
                              std::uint64_t maxSize)
{
    FileHandle file;
    if (const FileReadOutcome opened = OpenRegularFile(path, file, error); opened != FileReadOutcome::Read)
        return opened;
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

WholeFileBytes::WholeFileBytes(const std::filesystem::path& path, std::uint64_t mapFrom)
{
#ifndef _WIN32
    // Opened as ReadFileBytes opens: a named pipe must not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
            && static_cast<std::uint64_t>(status.st_size) >= mapFrom
            && static_cast<std::uint64_t>(status.st_size) <= std::numeric_limits<std::size_t>::max()) {
            const auto size = static_cast<std::size_t>(status.st_size);
            void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                mapped_ = static_cast<const std::uint8_t*>(at);
                size_ = size;
            }
        }
        ::close(fd); // the mapping holds the file
    }
    if (mapped_)
        return;
#else
    (void)mapFrom;
#endif
    // Anything not mapped, and every error, as ReadWholeFile has them.
    read_ = ReadWholeFile(path);
}

WholeFileBytes::~WholeFileBytes()
{
#ifndef _WIN32
    if (mapped_)
        ::munmap(const_cast<std::uint8_t*>(mapped_), size_);
#endif
}

} // namespace tarnwell
