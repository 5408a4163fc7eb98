#include "core/ReplacingFile.h"

#include "core/Error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define TARNWELL_GETPID _getpid
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#define TARNWELL_GETPID getpid
#endif

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

std::string temporaryName(const fs::path& target)
{
    static std::atomic<unsigned> counter{0};
    return "." + target.filename().string() + "." + std::to_string(TARNWELL_GETPID()) + "."
        + std::to_string(counter++) + ".tmp";
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw Error(what + " \"" + path.string() + "\": " + std::strerror(error));
}

fs::path folderOf(const fs::path& target)
{
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

int syncFile(std::FILE* file)
{
#ifdef _WIN32
    return _commit(_fileno(file));
#else
    return fsync(fileno(file));
#endif
}

// Test hook: TARNWELL_TEST_STOP_AT="<target file name>:<point>" stops the
// process (SIGSTOP) at that point of that file's replacement, so that a test
// can look at the folder and kill the process there. Points: "created" (the
// temporary file is open, nothing written), "bytes:<N>" (N bytes or more
// written), "before-rename" (complete, flushed and named), "renamed" (before
// the folder flush), "committed".
struct PauseRequest {
    std::string fileName;
    std::string point;
    std::uint64_t bytes = 0;
};

const std::optional<PauseRequest>& pauseRequest()
{
    static const std::optional<PauseRequest> request = []() -> std::optional<PauseRequest> {
        const char* text = std::getenv("TARNWELL_TEST_STOP_AT");
        if (!text)
            return std::nullopt;
        const std::string value(text);
        const auto colon = value.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        PauseRequest request{value.substr(0, colon), value.substr(colon + 1), 0};
        if (request.point.starts_with("bytes:")) {
            const std::string count = request.point.substr(6);
            std::from_chars(count.data(), count.data() + count.size(), request.bytes);
            request.point = "bytes";
        }
        return request;
    }();
    return request;
}

// The pause asked for at `point` of `target`'s replacement, or null.
const PauseRequest* pauseAskedFor(const fs::path& target, std::string_view point)
{
    const auto& request = pauseRequest();
    if (request && request->point == point && request->fileName == target.filename().string())
        return &*request;
    return nullptr;
}

void pauseIfAsked(const fs::path& target, const char* point)
{
#ifndef _WIN32
    if (pauseAskedFor(target, point))
        std::raise(SIGSTOP);
#else
    (void)target;
    (void)point;
#endif
}

// Test hook: TARNWELL_TEST_NAMED_TEMPORARY set makes the replacement take the
// named temporary file, as on systems without unnamed ones.
[[maybe_unused]] bool unnamedAllowed()
{
    static const bool allowed = std::getenv("TARNWELL_TEST_NAMED_TEMPORARY") == nullptr;
    return allowed;
}

// An unnamed file in `folder`, or null where the system or file system has none.
std::FILE* openUnnamed([[maybe_unused]] const fs::path& folder)
{
#if defined(__linux__) && defined(O_TMPFILE)
    if (!unnamedAllowed())
        return nullptr;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
#else
    return nullptr;
#endif
}

// Gives the unnamed file `file` the name `name`; false with errno set when it cannot.
bool linkUnnamed([[maybe_unused]] std::FILE* file, [[maybe_unused]] const fs::path& name)
{
#if defined(__linux__) && defined(O_TMPFILE)
    const int fd = fileno(file);
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    const int error = errno;
    if (error == EEXIST)
        return false;
    // Without /proc: allowed to processes that may look up any file.
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    errno = error;
    return false;
#else
    errno = ENOTSUP;
    return false;
#endif
}

// The process of a temporary file's name has ended (and cannot be this one).
bool processGone([[maybe_unused]] long pid)
{
#ifndef _WIN32
    if (pid <= 0 || pid == static_cast<long>(getpid()))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
#else
    return false; // no cheap check: such files stay
#endif
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The target name and process id of a temporary file ".<target>.<pid>.<n>.tmp".
std::optional<std::pair<std::string, long>> parseTemporaryName(std::string_view name)
{
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return std::nullopt;
    name.remove_prefix(1);
    name.remove_suffix(suffix.size());
    const auto counterDot = name.rfind('.');
    if (counterDot == std::string_view::npos || !allDigits(name.substr(counterDot + 1)))
        return std::nullopt;
    name = name.substr(0, counterDot);
    const auto pidDot = name.rfind('.');
    if (pidDot == std::string_view::npos || pidDot == 0)
        return std::nullopt;
    const std::string_view pidText = name.substr(pidDot + 1);
    long pid = 0;
    if (!allDigits(pidText) || pidText.size() > 9)
        return std::nullopt;
    std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    return std::pair{std::string(name.substr(0, pidDot)), pid};
}

// Abandoned temporary files, per folder: each folder is read once in a
// process, whatever number of targets a run writes into it; a target's own
// ones are removed when it is first replaced.
class AbandonedTemporaries {
public:
    std::vector<std::pair<fs::path, long>> takeFor(const fs::path& folder, const std::string& targetName)
    {
        std::lock_guard lock(mutex_);
        const fs::path key = folder.lexically_normal();
        if (scanned_.insert(key).second)
            scan(key, found_[key]);
        auto& byTarget = found_[key];
        const auto entry = byTarget.find(targetName);
        if (entry == byTarget.end())
            return {};
        auto files = std::move(entry->second);
        byTarget.erase(entry);
        return files;
    }

private:
    using ByTarget = std::map<std::string, std::vector<std::pair<fs::path, long>>>;

    static void scan(const fs::path& folder, ByTarget& found)
    {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const auto parsed = parseTemporaryName(it->path().filename().string());
            if (parsed && processGone(parsed->second))
                found[parsed->first].emplace_back(it->path(), parsed->second);
        }
    }

    std::mutex mutex_;
    std::set<fs::path> scanned_;
    std::map<fs::path, ByTarget> found_;
};

void removeAbandonedTemporaries(const fs::path& folder, const std::string& targetName)
{
    static AbandonedTemporaries abandoned;
    for (const auto& [path, pid] : abandoned.takeFor(folder, targetName)) {
        std::error_code ec;
        // Checked again: only a regular file of a process still gone goes.
        if (processGone(pid) && fs::is_regular_file(fs::symlink_status(path, ec)))
            fs::remove(path, ec);
    }
}

} // namespace

void FlushFolder(const fs::path& folder)
{
#ifndef _WIN32
    const fs::path path = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for reading cannot be flushed by name.
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            return;
        fail("Cannot flush the folder", path, errno);
    }
    const bool flushed = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    // Some file systems do not flush folders: nothing more can be done there.
    if (!flushed && error != EINVAL && error != ENOTSUP && error != EROFS)
        fail("Cannot flush the folder", path, error);
#else
    (void)folder; // the rename is written through by the system
#endif
}

ReplacingFile::ReplacingFile(fs::path target, Durability durability)
    : target_(std::move(target))
    , durability_(durability)
{
    const fs::path folder = folderOf(target_);
    removeAbandonedTemporaries(folder, target_.filename().string());
    file_ = openUnnamed(folder);
    if (!file_) {
        const fs::path named = target_.parent_path() / temporaryName(target_);
        // "x": never follow or reuse an existing file under the temporary name.
        file_ = std::fopen(named.string().c_str(), "wbx");
        if (!file_)
            fail("Cannot create", target_, errno);
        temporary_ = named;
    }
    if (const PauseRequest* request = pauseAskedFor(target_, "bytes"))
        pauseAtBytes_ = std::max<std::uint64_t>(request->bytes, 1);
    pauseIfAsked(target_, "created");
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

void ReplacingFile::checkOpen() const
{
    if (!file_)
        throw Error("The file \"" + target_.string() + "\" is closed.");
}

void ReplacingFile::write(const void* data, std::size_t size)
{
    checkOpen();
    if (size != 0 && std::fwrite(data, 1, size, file_) != size)
        discardAndFail("Cannot write");
    bytesWritten_ += size;
    if (pauseAtBytes_ != 0 && bytesWritten_ >= pauseAtBytes_) {
        pauseAtBytes_ = 0;
        pauseIfAsked(target_, "bytes");
    }
}

void ReplacingFile::seek(std::uint64_t offset)
{
    checkOpen();
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0)
        discardAndFail("Cannot write");
}

void ReplacingFile::commit()
{
    checkOpen();
    const bool flush = durability_ != Durability::NoFlush;
    if (std::fflush(file_) != 0 || (flush && syncFile(file_) != 0))
        discardAndFail("Cannot write");
    // An unnamed file gets a fresh temporary name first: a file cannot be
    // linked over an existing one, only renamed.
    const bool unnamed = temporary_.empty();
    for (int attempt = 0; unnamed && temporary_.empty(); ++attempt) {
        const fs::path name = target_.parent_path() / temporaryName(target_);
        if (linkUnnamed(file_, name))
            temporary_ = name;
        else if (errno != EEXIST || attempt == 10)
            discardAndFail("Cannot replace");
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed)
        discardAndFail("Cannot write");
    pauseIfAsked(target_, "before-rename");
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        discard();
        throw Error("Cannot replace \"" + target_.string() + "\": " + ec.message());
    }
    temporary_.clear();
    pauseIfAsked(target_, "renamed");
    if (durability_ == Durability::Flush)
        FlushFolder(folderOf(target_));
    pauseIfAsked(target_, "committed");
}

void ReplacingFile::discardAndFail(const char* what)
{
    const int error = errno;
    discard();
    fail(what, target_, error);
}

void ReplacingFile::discard() noexcept
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        temporary_.clear();
    }
}

} // namespace tarnwell
