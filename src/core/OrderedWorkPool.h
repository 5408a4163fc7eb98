#pragma once
// Jobs of one caller run on a shared WorkPool while the caller takes the
// results in submission order. The caller bounds the work in flight by how far
// ahead it submits; results are held only until taken.
#include "core/WorkPool.h"

#include <deque>
#include <functional>
#include <future>
#include <memory>

namespace tarnwell {

template <typename Result>
class OrderedWorkPool {
public:
    explicit OrderedWorkPool(WorkPool& pool = WorkPool::shared()) : pool_(pool) {}

    // Jobs not yet started are dropped; running ones finish first, so that
    // nothing a job refers to is used after this.
    ~OrderedWorkPool()
    {
        pool_.drop(this);
        for (auto& result : pending_)
            result.wait();
    }

    OrderedWorkPool(const OrderedWorkPool&) = delete;
    OrderedWorkPool& operator=(const OrderedWorkPool&) = delete;

    void submit(std::function<Result()> job)
    {
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        pending_.push_back(task->get_future());
        pool_.post(this, [task] { (*task)(); });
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
    WorkPool& pool_;
    std::deque<std::future<Result>> pending_;
};

} // namespace tarnwell
