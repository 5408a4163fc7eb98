// ThreadSanitizer build only: hand-overs that Qt makes inside its own
// libraries, marked where one Qt library calls into another through the
// dynamic linker (the test programs define those functions here; each marks
// the hand-over Qt makes at that point, then calls Qt's own). Qt is not built
// with ThreadSanitizer and its semaphores, mutexes and locks are futex-based,
// so ThreadSanitizer sees none of these hand-overs and reports the memory
// they pass (image rows, tasks, posted events, device lists) as raced between
// Qt's threads and ours. Nothing of ours is hidden: a race that such a
// hand-over does not order is still reported (the canary tests run with this
// file linked in).
//
// QtGui fills large areas and converts large images on Qt's global thread
// pool: the window thread hands each slice to QThreadPool::start and waits on
// a QSemaphore that the pool threads release.

#include "core/ThreadHandOver.h"

#include <QCoreApplication>
#include <QReadWriteLock>
#include <QRunnable>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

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
    // Qt's own overload wraps the function in a QRunnable and queues that;
    // here the runnable is made first, so that its memory (let go on the pool
    // thread) is written before the mark too.
    QRunnable* task = QRunnable::create([run = std::move(functionToRun)] {
        tarnwell::TakeHandOver(&poolQueue);
        run();
    });
    tarnwell::MarkHandOver(&poolQueue);
    start(task, priority);
}

// Qt's event queue: QCoreApplication::postEvent appends to the receiving
// thread's list of posted events under that list's mutex, and the receiving
// thread takes events off it under the same mutex, both inside QtCore. Neither
// side has a frame that a suppression could name ("<null>
// (libQt6Core.so.6+0x1edc4c)" against the sender's function). What a call of
// ours posts is marked where it is built (PostCall); what postEvent itself
// touches of Qt's list is left out here, for the calls that reach QtCore
// through the dynamic linker (ours, QtGui's, QtWidgets'). The canary's posted
// call that races after it was posted is still reported.
void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    using Own = void (*)(QObject*, QEvent*, int);
    static const Own own = QtOwn<Own>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_ignore_thread_begin();
    own(receiver, event, priority);
    __tsan_ignore_thread_end();
}

// Qt's locks are futex-based as well. Where another Qt library takes one
// through the dynamic linker (Qt Multimedia's PulseAudio back end keeps its
// list of devices under a QReadWriteLock, written on PulseAudio's thread and
// read where a QAudioDevice is asked for), the lock is marked as the lock it
// is: what was written before an unlock happens before what follows a later
// lock.
void QReadWriteLock::lockForRead()
{
    using Own = void (*)(QReadWriteLock*);
    static const Own own = QtOwn<Own>("_ZN14QReadWriteLock11lockForReadEv");
    own(this);
    tarnwell::TakeHandOver(this);
}

void QReadWriteLock::lockForWrite()
{
    using Own = void (*)(QReadWriteLock*);
    static const Own own = QtOwn<Own>("_ZN14QReadWriteLock12lockForWriteEv");
    own(this);
    tarnwell::TakeHandOver(this);
}

void QReadWriteLock::unlock()
{
    using Own = void (*)(QReadWriteLock*);
    static const Own own = QtOwn<Own>("_ZN14QReadWriteLock6unlockEv");
    tarnwell::MarkHandOver(this);
    own(this);
}

bool QRecursiveMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    using Own = bool (*)(QRecursiveMutex*, int);
    static const Own own = QtOwn<Own>("_ZN15QRecursiveMutex7tryLockEi");
    const bool locked = own(this, timeout);
    if (locked)
        tarnwell::TakeHandOver(this);
    return locked;
}

void QRecursiveMutex::unlock() noexcept
{
    using Own = void (*)(QRecursiveMutex*);
    static const Own own = QtOwn<Own>("_ZN15QRecursiveMutex6unlockEv");
    tarnwell::MarkHandOver(this);
    own(this);
}
