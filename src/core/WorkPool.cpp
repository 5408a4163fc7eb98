#include "core/WorkPool.h"

#include <algorithm>
#include <iterator>

#if defined(__linux__)
#include <sched.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

namespace tarnwell {

unsigned UsableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkPool::WorkPool(unsigned threads)
{
    threads = std::max(threads, 1u);
    for (unsigned i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

WorkPool& WorkPool::shared()
{
    static WorkPool pool(UsableCores());
#ifndef _WIN32
    // A child made by fork() has the pool's memory but none of its threads,
    // so a job posted there would never run: each process gets a pool of its
    // own, kept for its life (the parent's cannot be joined from the child).
    static const pid_t firstProcess = getpid();
    const pid_t process = getpid();
    if (process != firstProcess) {
        static std::mutex lock;
        static pid_t ownerOfOwn = 0;
        static WorkPool* own = nullptr;
        const std::lock_guard guard(lock);
        if (ownerOfOwn != process) {
            own = new WorkPool(UsableCores());
            ownerOfOwn = process;
        }
        return *own;
    }
#endif
    return pool;
}

void WorkPool::post(const void* owner, std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{owner, std::move(job)});
    }
    wake_.notify_one();
}

void WorkPool::drop(const void* owner)
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        auto kept = std::stable_partition(queue_.begin(), queue_.end(),
                                          [owner](const Job& job) { return job.owner != owner; });
        std::move(kept, queue_.end(), std::back_inserter(dropped));
        queue_.erase(kept, queue_.end());
    }
    // The dropped jobs are destroyed here, outside the lock: destroying one
    // may wake a thread waiting for its result.
}

void WorkPool::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job.run();
    }
}

} // namespace tarnwell
