#pragma once
// Runs jobs on a fixed set of worker threads while the caller takes the
// results in submission order. The caller bounds the work in flight by how far
// ahead it submits; results are held only until taken.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwell {

template <typename Result>
class OrderedWorkPool {
public:
    explicit OrderedWorkPool(unsigned threads)
    {
        if (threads == 0)
            threads = 1;
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    // Jobs not yet started are dropped; running ones finish first.
    ~OrderedWorkPool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }

    OrderedWorkPool(const OrderedWorkPool&) = delete;
    OrderedWorkPool& operator=(const OrderedWorkPool&) = delete;

    void submit(std::function<Result()> job)
    {
        std::packaged_task<Result()> task(std::move(job));
        pending_.push_back(task.get_future());
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    // Jobs submitted and not yet taken.
    std::size_t inFlight() const { return pending_.size(); }

    // The result of the oldest job not yet taken; rethrows what it threw.
    Result takeNext()
    {
        std::future<Result> next = std::move(pending_.front());
        pending_.pop_front();
        return next.get();
    }

private:
    void work()
    {
        for (;;) {
            std::packaged_task<Result()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Result()>> queue_;
    bool stopping_ = false;
    std::deque<std::future<Result>> pending_; // caller's thread only
};

} // namespace tarnwell
