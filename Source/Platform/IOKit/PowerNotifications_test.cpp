// The watcher calls its handler once per change and never after it is destroyed.
#include "Platform/IOKit/PowerNotifications.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace Vexmoor::Platform::IOKit;

// Shared between the test's thread and one watcher, which is why the count has a mutex.
struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;

    // The condition is checked before sleeping, so a call that came before the wait is not missed.
    void WaitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return calls >= count; });
    }
};

void Count(void* context) {
    auto* counter = static_cast<Counter*>(context);
    std::lock_guard<std::mutex> lock(counter->mutex);
    ++counter->calls;
    counter->changed.notify_all();
}

TEST(PowerNotifications, EachSignalReachesEveryLiveSourceAndNoneAfterItsEnd) {
    Counter first, second;
    PowerNotificationSource* a = CreatePowerNotificationSource(&Count, &first);
    PowerNotificationSource* b = CreatePowerNotificationSource(&Count, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    SignalPowerChange();
    first.WaitFor(1);
    second.WaitFor(1);

    DestroyPowerNotificationSource(a);
    // The watcher has been joined by now, so the count can be read without the mutex.
    const int before = first.calls;
    SignalPowerChange();
    SignalPowerChange();
    // One call from the first signal and two from these make three. Waiting for them shows both
    // signals were handled before the first counter is compared.
    second.WaitFor(3);
    DestroyPowerNotificationSource(b);
    EXPECT_EQ(first.calls, before);
    EXPECT_EQ(second.calls, 3);
    DestroyPowerNotificationSource(nullptr);
}

}  // namespace
