#include "System/Thread/EventPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vexmoor::Thread {
namespace {

// A hand-over's event is often given back signalled (a Set that nobody waited for, or two
// racing Sets that both posted). The next borrower must still find it clear, else its first
// wait would return at once.
TEST(EventPool, AnEventGivenBackSignalledComesBackClear) {
    struct Case {
        const char* name;
        int sets;
        bool fromTwoThreads;
    };
    const Case cases[] = {
        {"never set", 0, false},
        {"set once", 1, false},
        {"set twice", 2, false},
        {"set by two threads at once", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event* lent = BorrowEvent();
        ASSERT_TRUE(lent->IsValid());
        if (c.fromTwoThreads) {
            std::thread a([&] { lent->Set(); });
            std::thread b([&] { lent->Set(); });
            a.join();
            b.join();
        } else {
            for (int i = 0; i < c.sets; ++i) lent->Set();
        }
        ReturnEvent(lent);
        // Borrow until the returned event comes back (the pool keeps fewer than 100).
        std::vector<Event*> borrowed;
        bool found = false;
        for (int i = 0; i < 100 && !found; ++i) {
            borrowed.push_back(BorrowEvent());
            found = borrowed.back() == lent;
            EXPECT_EQ(borrowed.back()->WaitTimeout(0), nullptr) << "borrowed event " << i << " was signalled";
        }
        EXPECT_TRUE(found);
        for (Event* event : borrowed) ReturnEvent(event);
    }
}

TEST(EventPool, ALentEventHandsOverBetweenThreads) {
    for (int round = 0; round < 3; ++round) {
        LentEvent ready;
        LentEvent done;
        int value = 0;
        std::thread worker([&] {
            ready->Wait();
            value = round + 1;
            done->Set();
        });
        ready->Set();
        done->Wait();
        EXPECT_EQ(value, round + 1);
        worker.join();
    }
}

}  // namespace
}  // namespace Vexmoor::Thread
