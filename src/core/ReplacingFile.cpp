#include "core/ReplacingFile.h"

#include "core/Error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define TARNWELL_GETPID _getpid
#else
#include <unistd.h>
#define TARNWELL_GETPID getpid
#endif

namespace tarnwell {

namespace {

std::string temporaryName(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    return "." + target.filename().string() + "." + std::to_string(TARNWELL_GETPID()) + "."
        + std::to_string(counter++) + ".tmp";
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error)
{
    throw Error(what + " \"" + path.string() + "\": " + std::strerror(error));
}

} // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target)
    : target_(std::move(target))
{
    temporary_ = target_.parent_path() / temporaryName(target_);
    // "x": never follow or reuse an existing file under the temporary name.
    file_ = std::fopen(temporary_.string().c_str(), "wbx");
    if (!file_)
        fail("Cannot create", temporary_, errno);
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

void ReplacingFile::write(const void* data, std::size_t size)
{
    if (!file_)
        throw Error("The file \"" + target_.string() + "\" is closed.");
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
        const int error = errno;
        discard();
        fail("Cannot write", target_, error);
    }
}

void ReplacingFile::seek(std::uint64_t offset)
{
    if (!file_)
        throw Error("The file \"" + target_.string() + "\" is closed.");
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        const int error = errno;
        discard();
        fail("Cannot write", target_, error);
    }
}

void ReplacingFile::commit()
{
    if (!file_)
        throw Error("The file \"" + target_.string() + "\" is closed.");
    const bool flushed = std::fflush(file_) == 0;
    int error = errno;
    const bool closed = std::fclose(file_) == 0;
    if (flushed)
        error = errno;
    file_ = nullptr;
    if (!flushed || !closed) {
        discard();
        fail("Cannot write", target_, error);
    }
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) {
        discard();
        throw Error("Cannot replace \"" + target_.string() + "\": " + ec.message());
    }
    temporary_.clear();
}

void ReplacingFile::discard() noexcept
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
        temporary_.clear();
    }
}

} // namespace tarnwell
