#include "core/WorkPool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>

namespace tarnwell {
namespace {

// Runs one job on the shared pool and waits for it.
bool runsAJob()
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    WorkPool::shared().post(nullptr, [done] { done->set_value(); });
    return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// A child made by fork() after the pool started (as the tests and benchmarks
// that measure in a child do) still gets its jobs run.
TEST(WorkPool, SharedPoolRunsJobsInAForkedChild)
{
    ASSERT_TRUE(runsAJob());
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        _exit(runsAJob() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(runsAJob());
}

} // namespace
} // namespace tarnwell
