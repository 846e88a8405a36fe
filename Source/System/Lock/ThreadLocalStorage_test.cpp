/*
 * Checks thread-local slots through counters raised by the creators and destructors, which show
 * how often a value is made and destroyed and on which event. The counters are set back before
 * each test, but the slot table belongs to the process, so slot counts are compared with an
 * earlier reading. Tests that use up keys or table places, or take a slot out, run in a forked
 * child and leave the parent's table alone.
 */
#include "System/Lock/ThreadLocalStorage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Vexmoor::ThreadLocalStorage {
namespace {

std::atomic<int> gCreated{0};
std::atomic<int> gDestroyed{0};

void* MakeCell(void* start) {
    gCreated++;
    // The argument pointer is not an address but carries the number for the new cell, such as 7 or
    // 9.
    return new int(static_cast<int>(reinterpret_cast<intptr_t>(start)));
}
void DestroyCell(void* value) {
    gDestroyed++;
    delete static_cast<int*>(value);
}
// Counts the request although it makes nothing, so a test can see that the creator was asked
// again.
void* MakeNothing(void*) {
    gCreated++;
    return nullptr;
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCreated = 0;
        gDestroyed = 0;
    }
};

TEST_F(TlsTest, EachThreadGetsItsOwnValueCreatedOnce) {
    // Static because the slot table keeps the slot's address after the test has returned; the same
    // holds for the other slots here.
    static Slot slot;
    int* mine = static_cast<int*>(GetValue(&slot, &MakeCell, reinterpret_cast<void*>(7), &DestroyCell));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(*mine, 7);
    // The same pointer must come back and the creator stay unused, so the null argument has no
    // effect on the stored 7.
    EXPECT_EQ(GetValue(&slot, &MakeCell, nullptr, &DestroyCell), mine);
    int* theirs = nullptr;
    std::thread([&] {
        theirs = static_cast<int*>(GetValue(&slot, &MakeCell, reinterpret_cast<void*>(9), &DestroyCell));
        EXPECT_EQ(*theirs, 9);
    }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(gCreated, 2);
    // The join waits for the thread's end, where pthread runs the key's destructor; this thread's
    // value is still alive.
    EXPECT_EQ(gDestroyed, 1);  // the other thread's value, at its end
    EXPECT_EQ(*mine, 7);
}

TEST_F(TlsTest, CreatorReturningNullIsAskedAgainEachTime) {
    static Slot slot;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(GetValue(&slot, &MakeNothing, nullptr, &DestroyCell), nullptr);
        EXPECT_EQ(gCreated, i);
    }
    // The key exists although no value was ever stored: a null value and a slot that is not
    // created are different states.
    EXPECT_NE(slot.created.load(), 0);
    std::thread([] { GetValue(&slot, &MakeNothing, nullptr, &DestroyCell); }).join();
    EXPECT_EQ(gDestroyed, 0) << "no destructor for a null value";
}

TEST_F(TlsTest, EndingThreadsDestroyEachNonNullValueOnce) {
    static Slot first, second, noDestructor;
    // Slots of earlier tests may still be registered, so the growth is measured and not the total.
    const int before = SlotCount();
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&go, i] {
            while (!go) std::this_thread::yield();
            GetValue(&first, &MakeCell, nullptr, &DestroyCell);
            // Odd `i` gets a cell and even `i` gets null, so 4 of the 8 threads have something to
            // destroy here.
            GetValue(&second, i % 2 ? &MakeCell : &MakeNothing, nullptr, &DestroyCell);
            GetValue(&noDestructor, &MakeNothing, nullptr, nullptr);
        });
    go = true;
    for (auto& t : threads) t.join();
    // Eight cells from `first` and four from `second`; the null values add nothing.
    EXPECT_EQ(gDestroyed, 8 + 4);
    EXPECT_EQ(SlotCount(), before + 3) << "racing first uses must create one key per slot";
}

// Values of earlier tests may still sit on this thread; count only this test's.
std::atomic<int> gShutdownDestroyed{0};
void DestroyForShutdownTest(void* value) {
    gShutdownDestroyed++;
    delete static_cast<int*>(value);
}

TEST_F(TlsTest, ShutdownDestroysTheCallingThreadsValuesOnce) {
    static Slot slot, nullValued;
    gShutdownDestroyed = 0;
    GetValue(&slot, &MakeCell, nullptr, &DestroyForShutdownTest);
    // Has a destructor but a null value, which Shutdown must pass over; otherwise the counts below
    // would be one higher.
    GetValue(&nullValued, &MakeNothing, nullptr, &DestroyForShutdownTest);
    std::thread other([] {
        // A value on another thread is that thread's to destroy.
        GetValue(&slot, &MakeCell, nullptr, &DestroyForShutdownTest);
        // Runs on the other thread and so reaches that thread's cell; the main thread's cell in
        // the same slot stays, which keeps the count at 1.
        Shutdown();
        EXPECT_EQ(gShutdownDestroyed, 1);
    });
    other.join();
    EXPECT_EQ(gShutdownDestroyed, 1)
        << "a value cleared by the shutdown must not be destroyed again at thread end";
    // Now the main thread's own cell is handed over, and the third call finds nothing left.
    Shutdown();
    EXPECT_EQ(gShutdownDestroyed, 2);
    Shutdown();
    EXPECT_EQ(gShutdownDestroyed, 2);
    // The cleared value is made afresh on next use.
    EXPECT_NE(GetValue(&slot, &MakeCell, nullptr, &DestroyForShutdownTest), nullptr);
    // Two creator calls on the main thread, one on the other thread and one after the shutdown
    // make 4.
    EXPECT_EQ(gCreated, 4);
}

// Runs `body` in a child so that exhausting process-wide resources stays there.
void InChild(void (*body)()) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        // A failed check in the child cannot reach the parent's test result, so it travels as the
        // exit status. _exit skips the exit handlers and static destructors that the child has
        // copied from the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that was killed by a signal counts as a failure too, as it did not exit normally.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(TlsTest, RefusedKeyLeavesSlotNotCreatedAndIsRetried) {
    InChild([] {
        std::vector<pthread_key_t> keys;
        pthread_key_t key;
        while (pthread_key_create(&key, nullptr) == 0) keys.push_back(key);
        ASSERT_FALSE(keys.empty());
        static Slot slot;
        EXPECT_EQ(GetValue(&slot, &MakeCell, nullptr, &DestroyCell), nullptr);
        EXPECT_EQ(slot.created.load(), 0);
        // The key is requested before the creator is called, so a refusal must not leave a value
        // behind.
        EXPECT_EQ(gCreated, 0);
        // With one key free again, the same slot must succeed, which shows that the refusal left
        // no lasting mark on it.
        pthread_key_delete(keys.back());
        int* value = static_cast<int*>(GetValue(&slot, &MakeCell, nullptr, &DestroyCell));
        ASSERT_NE(value, nullptr);
        EXPECT_NE(slot.created.load(), 0);
    });
}

TEST_F(TlsTest, FullSlotTableRefusesFurtherSlots) {
    InChild([] {
        // One more than the table holds, so there is a slot left to be refused even if the table
        // starts empty.
        static Slot slots[kMaxSlots + 1];
        int i = 0;
        // Counts by the table and not by `i`: if 6 slots are already registered, 122 more fill the
        // 128 places.
        while (SlotCount() < kMaxSlots)
            ASSERT_NE(GetValue(&slots[i++], &MakeCell, nullptr, &DestroyCell), nullptr);
        Slot& extra = slots[i];
        EXPECT_EQ(GetValue(&extra, &MakeCell, nullptr, &DestroyCell), nullptr);
        // Here the platform has granted a key, but the table has no place; CreateSlot deletes the
        // key and the slot stays not created.
        EXPECT_EQ(extra.created.load(), 0);
        EXPECT_EQ(SlotCount(), kMaxSlots);
    });
}

std::atomic<int> gUnregisterDestroyed{0};
void DestroyForUnregisterTest(void* value) {
    gUnregisterDestroyed++;
    delete static_cast<int*>(value);
}

TEST_F(TlsTest, UnregisteredSlotLeavesTheTableAndTheLastEntryStays) {
    // The Shutdown below also clears values that earlier tests left on this thread, one more
    // reason to work in a child.
    InChild([] {
        static Slot gone, middle, last;
        int* goneValue = static_cast<int*>(GetValue(&gone, &MakeCell, nullptr, &DestroyForUnregisterTest));
        ASSERT_NE(goneValue, nullptr);
        ASSERT_NE(GetValue(&middle, &MakeCell, nullptr, &DestroyForUnregisterTest), nullptr);
        ASSERT_NE(GetValue(&last, &MakeCell, nullptr, &DestroyForUnregisterTest), nullptr);
        const int before = SlotCount();
        // `last` moves into the place of `gone`, so a mistake in the move would lose it for the
        // shutdown below.
        UnregisterSlot(&gone);
        EXPECT_EQ(gone.created.load(), 0);
        EXPECT_EQ(SlotCount(), before - 1);
        UnregisterSlot(&gone);
        EXPECT_EQ(SlotCount(), before - 1) << "a slot that is not created is left alone";
        // The moved last entry is still in the table: shutdown reaches it, not the removed one.
        Shutdown();
        // The cells of `middle` and `last`; the value of `gone` lost its key and is deleted by
        // hand next.
        EXPECT_EQ(gUnregisterDestroyed, 2);
        delete goneValue;
        // Next use makes a fresh key and a fresh value.
        int* again = static_cast<int*>(GetValue(&gone, &MakeCell, reinterpret_cast<void*>(5), nullptr));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(*again, 5);
        // The new use registers the slot again. It has no destructor this time, so the test
        // deletes the value itself.
        EXPECT_EQ(SlotCount(), before);
        delete again;
    });
}

}  // namespace
}  // namespace Vexmoor::ThreadLocalStorage
