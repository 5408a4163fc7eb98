#pragma once
// Marks where one thread hands data to another through a channel whose own
// synchronisation ThreadSanitizer cannot see: Qt's queued calls and signals
// pass through Qt's event queue, locked with Qt's futex-based mutex inside a
// library that is not built with ThreadSanitizer. The sender calls
// MarkHandOver(channel) before posting, the receiver TakeHandOver(channel)
// before reading; everything the sender wrote before is then known to happen
// before what the receiver does. Without ThreadSanitizer both do nothing.

#if defined(__SANITIZE_THREAD__)
#define TARNWELL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNWELL_TSAN 1
#endif
#endif

#ifdef TARNWELL_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace tarnwell {

inline void MarkHandOver([[maybe_unused]] const void* channel)
{
#ifdef TARNWELL_TSAN
    __tsan_release(const_cast<void*>(channel));
#endif
}

inline void TakeHandOver([[maybe_unused]] const void* channel)
{
#ifdef TARNWELL_TSAN
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

} // namespace tarnwell
