#include "Agent/Resources/ChangeGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Agent::ChangeGate;
using namespace std::chrono_literals;

// Polls for an event of another thread; the bound is far above any normal run.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A save that comes in the middle of a change sees the state after the whole change; a change
// that comes while the save waits runs after it, so a stream of changes cannot starve saves.
TEST(ChangeGate, SaveWaitsForTheChangeUnderWayAndLaterChangesWaitForTheSave) {
    std::string state = "before";
    std::string saved;
    std::atomic<bool> lateChangeDone{false};
    std::thread save;
    std::thread lateChange;
    {
        ChangeGate::Change change;
        state = "half";
        save = std::thread([&] {
            ChangeGate::Snapshot snapshot;
            saved = state;
        });
        ASSERT_TRUE(Eventually([] { return ChangeGate::WaitingSaves() == 1; }));
        {
            // Nested on the same thread: passes although a save waits.
            ChangeGate::Change nested;
            state = "after";
        }
        lateChange = std::thread([&] {
            ChangeGate::Change change;
            state = "later";
            lateChangeDone = true;
        });
        // The late change cannot start while the save waits, whatever the scheduling.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(lateChangeDone.load());
    }
    save.join();
    lateChange.join();
    EXPECT_EQ(saved, "after");
    EXPECT_EQ(state, "later");
    EXPECT_EQ(ChangeGate::WaitingSaves(), 0);
}

// Changes on different threads hold the gate together; only saves hold it alone.
TEST(ChangeGate, ChangesRunTogether) {
    std::atomic<int> inside{0};
    std::atomic<bool> bothInside{false};
    auto work = [&] {
        ChangeGate::Change change;
        ++inside;
        bothInside = Eventually([&] { return inside.load() == 2; });
    };
    std::thread first(work), second(work);
    first.join();
    second.join();
    EXPECT_TRUE(bothInside.load());
}

}  // namespace
