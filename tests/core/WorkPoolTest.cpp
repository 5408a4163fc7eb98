#include "core/WorkPool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <latch>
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

// Holds every thread of the shared pool inside a job until release(): a
// thread parked there holds no lock of the C library or of a sanitizer's
// allocator, so a child forked meanwhile cannot inherit one held for good
// (a thread still freeing its last job at the fork left the child's first
// allocation or thread start waiting forever under AddressSanitizer).
class ParkedPool {
public:
    ParkedPool()
        : threads_(WorkPool::shared().threadCount())
        , parked_(threads_)
        , released_(release_.get_future().share())
    {
        for (unsigned i = 0; i < threads_; ++i)
            WorkPool::shared().post(nullptr, [this, released = released_] {
                parked_.count_down();
                released.wait();
            });
        parked_.wait();
    }
    ~ParkedPool() { release(); }
    void release()
    {
        if (released_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            release_.set_value();
    }

private:
    unsigned threads_;
    std::latch parked_;
    std::promise<void> release_;
    std::shared_future<void> released_;
};

// A child made by fork() after the pool started (as the tests and benchmarks
// that measure in a child do) still gets its jobs run.
TEST(WorkPool, SharedPoolRunsJobsInAForkedChild)
{
    ASSERT_TRUE(runsAJob());
    ParkedPool parked;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        _exit(runsAJob() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    parked.release();
    EXPECT_TRUE(runsAJob());
}

} // namespace
} // namespace tarnwell
