// ThreadSanitizer build only. QtGui fills large areas and converts large
// images on Qt's global thread pool: the window thread hands each slice to
// QThreadPool::start(std::function) and waits on a QSemaphore that the pool
// threads release. Qt is not built with ThreadSanitizer and its semaphore is
// futex-based, so ThreadSanitizer sees none of that hand-over and reports the
// slice's memory (image rows, the task's std::function) as raced between the
// window thread and "Thread (pooled)". QtGui calls these three functions of
// QtCore through the dynamic linker, so the test programs define them here:
// each marks the hand-over that Qt makes at that point, then calls Qt's own.
// Nothing is hidden: a race that is not ordered by such a hand-over is still
// reported (the canary tests run with this file linked in).

#include "core/ThreadHandOver.h"

#include <QSemaphore>
#include <QThreadPool>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

template <typename Function>
Function QtOwn(const char* mangledName)
{
    void* own = dlsym(RTLD_NEXT, mangledName);
    if (!own) {
        std::fprintf(stderr, "Qt has no %s\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<Function>(own);
}

} // namespace

void QSemaphore::release(int n)
{
    using Own = void (*)(QSemaphore*, int);
    static const Own own = QtOwn<Own>("_ZN10QSemaphore7releaseEi");
    tarnwell::MarkHandOver(this);
    own(this, n);
}

void QSemaphore::acquire(int n)
{
    using Own = void (*)(QSemaphore*, int);
    static const Own own = QtOwn<Own>("_ZN10QSemaphore7acquireEi");
    own(this, n);
    tarnwell::TakeHandOver(this);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Own = void (*)(QThreadPool*, std::function<void()>, int);
    static const Own own = QtOwn<Own>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    // The pool's queue is guarded by one mutex: whatever was written before a
    // task was queued happens before any task that a pool thread takes later.
    // One channel for the pool says just that; it is taken before the task
    // reads anything of its own.
    static char poolQueue;
    // Two pool threads take tasks from that queue under the same mutex, which
    // ThreadSanitizer cannot see either, and a report between two of Qt's own
    // threads names no function of ours or Qt's: the tests use one pool
    // thread, so that every hand-over left is one between our code and Qt's.
    if (this == QThreadPool::globalInstance() && maxThreadCount() != 1)
        setMaxThreadCount(1);
    std::function<void()> task = [run = std::move(functionToRun)] {
        tarnwell::TakeHandOver(&poolQueue);
        run();
    };
    tarnwell::MarkHandOver(&poolQueue);
    own(this, std::move(task), priority);
}
