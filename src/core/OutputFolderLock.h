#pragma once
// One run at a time per output folder: `library`, `song`, `convert` and the
// window's conversion choose song IDs from what the folder and its manifest
// hold, so two runs into one folder would give out the same IDs and overwrite
// each other's files. Each run holds an exclusive lock (flock) on a lock file
// in the folder for as long as it runs; a second run waits for the first.
//
// The lock file stays: removing it while another run waits on it would let a
// third run lock a new file of the same name beside the second. The kernel
// releases the lock when its holder ends in any way, a kill included, so a
// run that dies leaves nothing that blocks the next one.
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace tarnwell {

inline constexpr const char* OutputFolderLockName = ".tarnwell.lock";

class OutputFolderLock {
public:
    // Locks `folder`. When another run holds it, `waiting` gets the line
    // "Waiting for another run in <folder> to end..." once and the lock is
    // waited for; a stop request ends the wait with tarnwell::Error "The run
    // was stopped.". A folder that does not exist, or where the lock file can
    // neither be made nor opened for lack of permission, is not locked: a run
    // cannot write its songs there either, and says so itself. Throws
    // tarnwell::Error when the lock file's name holds something else than a
    // regular file (a link, a pipe, a folder) or the lock cannot be taken.
    explicit OutputFolderLock(const std::filesystem::path& folder,
                              const std::function<void(const std::string&)>& waiting = {},
                              std::stop_token stop = {});
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

    // Whether the lock is held (false for a folder that is not locked, see above).
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// "Waiting for another run in <folder> to end...".
std::string WaitingForRunText(const std::filesystem::path& folder);

} // namespace tarnwell
