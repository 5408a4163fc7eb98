// A deliberate data race between the window thread and a worker of ours, for
// the ThreadSanitizer build only. ThreadSanitizerCanaryTest runs it under the
// project's suppressions and expects ThreadSanitizer to report the race: a
// suppression that hid it would hide races of our own code too.
//
// Usage: tarnwell_tsan_canary pool-worker-then-window-timer
//        tarnwell_tsan_canary window-queued-call-then-thread
//        tarnwell_tsan_canary qthread-posted-call-then-window
#include "core/WorkPool.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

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

// A job on the shared work pool writes; the window thread reads in a timer.
int PoolWorkerThenWindowTimer(QApplication& app)
{
    QTimer::singleShot(0, &app, [] {
        tarnwell::WorkPool::shared().post(nullptr, [] {
            CanaryWorkerWrites(1);
            firstAccessDone.store(true, std::memory_order_relaxed);
        });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&app] {
        if (!firstAccessDone.load(std::memory_order_relaxed))
            return;
        std::printf("window read %d\n", CanaryWindowReads());
        app.quit();
    });
    poll.start(1);
    return app.exec();
}

// A thread of ours (as the conversion's thread is) posts a queued call to the
// window, which writes; the thread then reads.
int WindowQueuedCallThenThread(QApplication& app)
{
    std::thread worker([&app] {
        QMetaObject::invokeMethod(
            &app,
            [] {
                CanaryWindowWrites(2);
                firstAccessDone.store(true, std::memory_order_relaxed);
            },
            Qt::QueuedConnection);
        WaitFor(firstAccessDone);
        std::printf("worker read %d\n", CanaryWorkerReads());
        secondAccessDone.store(true, std::memory_order_relaxed);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&app] {
        if (secondAccessDone.load(std::memory_order_relaxed))
            app.quit();
    });
    poll.start(1);
    const int result = app.exec();
    worker.join();
    return result;
}

// An object on a QThread of ours (as the player's playback worker is) writes
// in a call posted to it by the window thread; the window thread then reads.
int QThreadPostedCallThenWindow(QApplication& app)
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
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&app] {
        if (!firstAccessDone.load(std::memory_order_relaxed))
            return;
        std::printf("window read %d\n", CanaryWindowReads());
        app.quit();
    });
    poll.start(1);
    const int result = app.exec();
    thread.quit();
    thread.wait();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string_view which = argc > 1 ? argv[1] : "";
    QApplication app(argc, argv);
    if (which == "pool-worker-then-window-timer")
        return PoolWorkerThenWindowTimer(app);
    if (which == "window-queued-call-then-thread")
        return WindowQueuedCallThenThread(app);
    if (which == "qthread-posted-call-then-window")
        return QThreadPostedCallThenWindow(app);
    std::fprintf(stderr, "unknown canary: %s\n", argv[1] ? argv[1] : "");
    return 2;
}
