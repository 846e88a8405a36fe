// Events lent for one hand-over and given back. Making an event creates a
// named semaphore and unlinks its name (some ten system calls), which a
// hand-over that happens once per transfer paid every time; a lent event is
// made once and reused. A lent event is always clear: it is cleared when it
// comes back, so a Set that nobody waited for never wakes the next borrower.
#pragma once

#include "System/Thread/Thread.h"

namespace Vexmoor::Thread {

// A clear event, taken from the process's pool or made when the pool is empty;
// never null (an event whose semaphore could not be made is inert, as any Event).
Event* BorrowEvent();
// Clears the event and keeps it for the next borrower (a few dozen are kept, the
// rest are destroyed). Nothing may Set or wait on it afterwards. Null is ignored.
void ReturnEvent(Event* event);

// Borrows an event for the life of the object.
class LentEvent {
public:
    LentEvent() : event_(BorrowEvent()) {}
    ~LentEvent() { ReturnEvent(event_); }
    LentEvent(const LentEvent&) = delete;
    LentEvent& operator=(const LentEvent&) = delete;

    Event& operator*() const { return *event_; }
    Event* operator->() const { return event_; }

private:
    Event* event_;
};

}  // namespace Vexmoor::Thread
