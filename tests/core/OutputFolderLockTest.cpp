// The output folder's lock, between threads and processes of this test:
// a second run waits and says so once, a killed holder blocks nobody, and
// whatever else stands at the lock file's name is refused without being
// followed or waited on.
#include "core/Error.h"
#include "core/OutputFolderLock.h"
#include "support/CaseName.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// Waits up to ten seconds for `done`.
template <typename Condition>
bool eventually(Condition done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
    return done();
}

// A lock taken in a thread of this process, and what it was told meanwhile.
struct LockInThread {
    explicit LockInThread(const fs::path& folder)
        : thread([this, folder](std::stop_token stop) {
            try {
                OutputFolderLock lock(folder, [this](const std::string& line) {
                    const std::lock_guard guard(mutex);
                    lines.push_back(line);
                }, stop);
                held = lock.held();
                while (!release)
                    std::this_thread::sleep_for(5ms);
            } catch (const Error& error) {
                const std::lock_guard guard(mutex);
                failure = error.what();
            }
            ended = true;
        })
    {
    }
    std::vector<std::string> seen()
    {
        const std::lock_guard guard(mutex);
        return lines;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::string failure;
    std::atomic<bool> held{false}, release{false}, ended{false};
    std::jthread thread;
};

TEST(OutputFolderLock, KilledHolderBlocksNobody)
{
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const OutputFolderLock lock(dir.path());
        const char held = lock.held() ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    ASSERT_GT(child, 0);
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y');

    LockInThread second(dir.path());
    const std::string waiting = "Waiting for another run in " + dir.path().string() + " to end...";
    EXPECT_TRUE(eventually([&] { return !second.seen().empty(); }));
    std::this_thread::sleep_for(100ms); // it keeps waiting, and says so only once
    EXPECT_FALSE(second.held);
    EXPECT_EQ(second.seen(), std::vector<std::string>{waiting});

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(eventually([&] { return second.held.load(); }));
    EXPECT_EQ(second.seen(), std::vector<std::string>{waiting});

    // While the thread holds it, a lock of this process waits too; a stop request ends that wait.
    {
        LockInThread third(dir.path());
        EXPECT_TRUE(eventually([&] { return !third.seen().empty(); }));
        third.thread.request_stop();
        EXPECT_TRUE(eventually([&] { return third.ended.load(); }));
        EXPECT_FALSE(third.held);
        EXPECT_EQ(third.failure, "The run was stopped.");
    }
    second.release = true;
    second.thread.join();

    // Released: the next lock comes at once. The file stays, readable by all and written by its owner only.
    LockInThread fourth(dir.path());
    EXPECT_TRUE(eventually([&] { return fourth.held.load(); }));
    EXPECT_TRUE(fourth.seen().empty());
    fourth.release = true;
    struct stat status_ {};
    ASSERT_EQ(lstat((dir / OutputFolderLockName).c_str(), &status_), 0);
    EXPECT_TRUE(S_ISREG(status_.st_mode));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status_.st_mode & 0777, 0644 & ~mask);
}

struct HostileLockCase {
    const char* name;
    std::function<void(const fs::path& lockFile, const fs::path& outside)> make;
    const char* reason;
};
void PrintTo(const HostileLockCase& c, std::ostream* os) { *os << c.name; }

class HostileLockFile : public testing::TestWithParam<HostileLockCase> {};

TEST_P(HostileLockFile, IsRefusedUntouched)
{
    TempDir dir;
    fs::create_directory(dir / "out");
    const fs::path lockFile = dir / "out" / OutputFolderLockName;
    const fs::path outside = dir / "outside";
    GetParam().make(lockFile, outside);
    try {
        const OutputFolderLock lock(dir / "out");
        ADD_FAILURE() << "locked";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "The output folder cannot be locked: \"" + lockFile.string() + "\" "
                                                  + GetParam().reason + ".");
    }
    // Nothing made or changed through the name.
    EXPECT_EQ(fs::exists(outside), GetParam().name == std::string("LinkToFile"));
    if (fs::exists(outside)) {
        EXPECT_EQ(test::readText(outside), "keep");
    }
}

INSTANTIATE_TEST_SUITE_P(
    , HostileLockFile,
    testing::Values(
        HostileLockCase{"LinkToFile",
                        [](const fs::path& lock, const fs::path& outside) {
                            test::writeText(outside, "keep");
                            fs::create_symlink(outside, lock);
                        },
                        "is a symbolic link"},
        HostileLockCase{"DanglingLink", [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside, lock); },
                        "is a symbolic link"},
        HostileLockCase{"Pipe", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); },
                        "is not a regular file"},
        HostileLockCase{"Folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, "is a folder"}),
    test::CaseName());

TEST(OutputFolderLock, MissingFolderIsNotLocked)
{
    TempDir dir;
    const OutputFolderLock lock(dir / "none");
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(fs::exists(dir / "none"));
}

} // namespace
} // namespace tarnwell
