#include "core/OutputFolderLock.h"

#include "core/Error.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwell {

namespace fs = std::filesystem;

std::string WaitingForRunText(const fs::path& folder)
{
    return "Waiting for another run in " + folder.string() + " to end...";
}

#ifndef _WIN32

namespace {

[[noreturn]] void cannotLock(const fs::path& file, const std::string& reason)
{
    throw Error("The output folder cannot be locked: \"" + file.string() + "\" " + reason + ".");
}

// The lock file, opened without following a link and without waiting on a
// pipe; -1 when the folder is missing or closed to this user.
int openLockFile(const fs::path& file)
{
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(file.c_str(), O_RDONLY | flags); // made by another user: flock needs no write access
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == EACCES || error == EROFS || error == EPERM)
            return -1;
        if (error == ELOOP)
            cannotLock(file, "is a symbolic link");
        if (error == EISDIR)
            cannotLock(file, "is a folder");
        cannotLock(file, std::string("cannot be opened: ") + std::strerror(error));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        cannotLock(file, "is not a regular file");
    }
    return fd;
}

} // namespace

OutputFolderLock::OutputFolderLock(const fs::path& folder, const std::function<void(const std::string&)>& waiting,
                                   std::stop_token stop)
{
    const fs::path file = folder / OutputFolderLockName;
    const int fd = openLockFile(file);
    if (fd < 0)
        return;
    const auto lockFailed = [&](int error) {
        ::close(fd);
        cannotLock(file, std::string("cannot be locked: ") + std::strerror(error));
    };
    int status;
    while ((status = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (status != 0) {
        if (errno != EWOULDBLOCK)
            lockFailed(errno);
        if (waiting)
            waiting(WaitingForRunText(folder));
        if (!stop.stop_possible()) {
            while ((status = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (status != 0)
                lockFailed(errno);
        } else {
            // A blocked flock cannot be interrupted by a stop request: look again every so often.
            using namespace std::chrono_literals;
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR)
                    lockFailed(errno);
                if (stop.stop_requested()) {
                    ::close(fd);
                    throw Error("The run was stopped.");
                }
                std::this_thread::sleep_for(50ms);
            }
        }
    }
    fd_ = fd;
}

OutputFolderLock::~OutputFolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

#else

// No lock on Windows yet: runs into one folder are not kept apart there.
OutputFolderLock::OutputFolderLock(const fs::path&, const std::function<void(const std::string&)>&, std::stop_token)
{
}

OutputFolderLock::~OutputFolderLock() = default;

#endif

} // namespace tarnwell
