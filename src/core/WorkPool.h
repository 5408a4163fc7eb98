#pragma once
// A fixed set of worker threads that runs posted jobs, and the one pool that
// every packing in the process shares (so that N songs packed at once still
// use one thread per usable core, not N times as many).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwell {

// The cores this process may run on: hardware_concurrency counts the whole
// machine, also when the process is bound to fewer cores (taskset, cgroups).
unsigned UsableCores();

class WorkPool {
public:
    explicit WorkPool(unsigned threads);
    // Jobs not yet started are dropped; running ones finish first.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The process-wide pool, one thread per usable core, started on first use
    // (in a child made by fork(), a pool of the child's own).
    static WorkPool& shared();

    unsigned threadCount() const { return unsigned(workers_.size()); }

    // Queues `job`; `owner` only tags it for drop().
    void post(const void* owner, std::function<void()> job);
    // Removes the queued jobs of `owner` that no thread has started.
    void drop(const void* owner);

private:
    struct Job {
        const void* owner = nullptr;
        std::function<void()> run;
    };
    void work();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
};

} // namespace tarnwell
