// Deliberate data races between the window thread and a worker of ours, for
// the ThreadSanitizer build only. ThreadSanitizerCanaryTest runs each of these
// tests alone, under the options and suppressions that make test-tsan runs
// every test with, and expects ThreadSanitizer to report the race and the
// program to fail: a suppression that hid it would hide races of our own code
// too, and an ending that lost ThreadSanitizer's exit code would let every
// race in the other test programs pass. The program has the same main as the
// window and player tests (support/qt/QtTestMain.cpp), so it ends as they do.
// Each test passes by itself: only ThreadSanitizer may fail the run.
//
// Not registered with CTest; run through ThreadSanitizerCanaryTest.
#include "audio/qt/PostedCall.h"
#include "core/WorkPool.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace tarnwell {
namespace {

// Plain memory that both threads touch without a lock: the race.
int raceTarget = 0;
// Relaxed atomics order nothing for ThreadSanitizer; they only tell the other
// thread when to go on, so that both accesses surely happen.
std::atomic<bool> firstAccessDone{false};
std::atomic<bool> secondAccessDone{false};

[[gnu::noinline]] void CanaryWorkerWrites(int value) { raceTarget = value; }
[[gnu::noinline]] int CanaryWorkerReads() { return raceTarget; }
[[gnu::noinline]] void CanaryWindowWrites(int value) { raceTarget = value; }
[[gnu::noinline]] int CanaryWindowReads() { return raceTarget; }

void WaitFor(const std::atomic<bool>& flag)
{
    while (!flag.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

// Runs the window thread's event loop until `done` says so.
template <class Done>
void RunWindowLoopUntil(Done done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

// A job on the shared work pool writes; the window thread reads in a timer.
TEST(CanaryRace, PoolWorkerWritesWindowTimerReads)
{
    QTimer::singleShot(0, qApp, [] {
        WorkPool::shared().post(nullptr, [] {
            CanaryWorkerWrites(1);
            firstAccessDone.store(true, std::memory_order_relaxed);
        });
    });
    int seen = 0;
    RunWindowLoopUntil([&] {
        if (!firstAccessDone.load(std::memory_order_relaxed))
            return false;
        seen = CanaryWindowReads();
        return true;
    });
    EXPECT_EQ(seen, 1);
}

// The same with the value handed over under a lock: no race, and the run
// passes (ThreadSanitizerCanaryTest checks that too).
TEST(CanaryRace, PoolWorkerWritesWindowTimerReadsUnderALock)
{
    static std::mutex lock;
    QTimer::singleShot(0, qApp, [] {
        WorkPool::shared().post(nullptr, [] {
            {
                const std::lock_guard hold(lock);
                CanaryWorkerWrites(1);
            }
            firstAccessDone.store(true, std::memory_order_relaxed);
        });
    });
    int seen = 0;
    RunWindowLoopUntil([&] {
        if (!firstAccessDone.load(std::memory_order_relaxed))
            return false;
        const std::lock_guard hold(lock);
        seen = CanaryWindowReads();
        return true;
    });
    EXPECT_EQ(seen, 1);
}

// A thread of ours (as the conversion's thread is) posts a queued call to the
// window, which writes; the thread then reads.
TEST(CanaryRace, WindowQueuedCallWritesThreadReads)
{
    int seen = 0;
    std::thread worker([&seen] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                CanaryWindowWrites(2);
                firstAccessDone.store(true, std::memory_order_relaxed);
            },
            Qt::QueuedConnection);
        WaitFor(firstAccessDone);
        seen = CanaryWorkerReads();
        secondAccessDone.store(true, std::memory_order_release);
    });
    RunWindowLoopUntil([] { return secondAccessDone.load(std::memory_order_relaxed); });
    worker.join();
    EXPECT_EQ(seen, 2);
}

// An object on a QThread of ours (as the player's playback worker is) writes
// in a call posted to it by the window thread; the window thread then reads.
TEST(CanaryRace, QThreadObjectWritesWindowTimerReads)
{
    QThread thread;
    QObject worker;
    worker.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &worker,
        [] {
            CanaryWorkerWrites(3);
            firstAccessDone.store(true, std::memory_order_relaxed);
        },
        Qt::QueuedConnection);
    int seen = 0;
    RunWindowLoopUntil([&] {
        if (!firstAccessDone.load(std::memory_order_relaxed))
            return false;
        seen = CanaryWindowReads();
        return true;
    });
    thread.quit();
    thread.wait();
    EXPECT_EQ(seen, 3);
}

// A task on Qt's global thread pool (the hand-over the test programs mark for
// QtGui's parallel fills) reads what the window thread writes only after it
// queued the task: the marked hand-over orders what came before, not this.
TEST(CanaryRace, WindowWritesAfterQueueingQtPoolTaskReads)
{
    int seen = 0;
    QThreadPool::globalInstance()->start([&seen] {
        WaitFor(firstAccessDone);
        seen = CanaryWorkerReads();
        secondAccessDone.store(true, std::memory_order_relaxed);
    });
    CanaryWindowWrites(4);
    firstAccessDone.store(true, std::memory_order_relaxed);
    RunWindowLoopUntil([] { return secondAccessDone.load(std::memory_order_relaxed); });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(seen, 4);
}

// A thread of ours posts a call to the window thread (as the conversion's log
// lines are posted) and writes after posting it; the call reads. The posting
// is marked and Qt's own list of posted events left out: this still races.
class PostedCallReceiver : public QObject {
public:
    bool event(QEvent* event) override { return RunPostedCall(this, event) || QObject::event(event); }
};

TEST(CanaryRace, ThreadWritesAfterPostingWindowCallReads)
{
    PostedCallReceiver receiver;
    int seen = 0;
    std::thread worker([&] {
        PostCall(&receiver, [&seen] {
            WaitFor(firstAccessDone);
            seen = CanaryWindowReads();
            secondAccessDone.store(true, std::memory_order_relaxed);
        });
        CanaryWorkerWrites(5);
        firstAccessDone.store(true, std::memory_order_relaxed);
    });
    RunWindowLoopUntil([] { return secondAccessDone.load(std::memory_order_relaxed); });
    worker.join();
    EXPECT_EQ(seen, 5);
}

} // namespace
} // namespace tarnwell
