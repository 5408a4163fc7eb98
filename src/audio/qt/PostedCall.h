#pragma once
// A call run on the thread of a receiving QObject, carried as an event of its
// own: the sender builds the event, posts it and never touches it again; the
// receiver runs it and Qt deletes it there. Unlike a queued functor call, no
// object is shared by the two threads afterwards, and the hand-over is marked
// for ThreadSanitizer, which cannot see Qt's own locking. The receiver's
// event() passes each event to RunPostedCall first.
#include "core/ThreadHandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace tarnwell {

class PostedCallEvent : public QEvent {
public:
    explicit PostedCallEvent(std::function<void()> call) : QEvent(kind()), call_(std::move(call)) {}

    static QEvent::Type kind()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }

    void run() { call_(); }

private:
    std::function<void()> call_;
};

// Runs `call` on `receiver`'s thread, after the events posted to it before.
inline void PostCall(QObject* receiver, std::function<void()> call)
{
    auto* event = new PostedCallEvent(std::move(call));
    MarkHandOver(receiver);
    QCoreApplication::postEvent(receiver, event);
}

// For the receiver's event(): true when `event` was a posted call, now run.
inline bool RunPostedCall(QObject* receiver, QEvent* event)
{
    // Taken before the event is read at all: the sender built it.
    TakeHandOver(receiver);
    if (event->type() != PostedCallEvent::kind())
        return false;
    static_cast<PostedCallEvent*>(event)->run();
    return true;
}

} // namespace tarnwell
