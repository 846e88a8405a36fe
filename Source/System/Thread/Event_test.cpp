/*
 * Exercises Event and Semaphore through their public calls: a second Set before a Wait adds
 * nothing, while a semaphore counts its Signals. Timed waits are checked by the returned pointer,
 * which is the object itself when a count was taken and null otherwise. Other tests look for the
 * names in the file system and open a semaphore from a forked child, so they depend on Linux and
 * glibc.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "System/Thread/Thread.h"

namespace Vexmoor::Thread {
namespace {

using Clock = std::chrono::steady_clock;

// On Linux, glibc keeps a named semaphore as a file in /dev/shm, called sem. plus its name, so
// access with F_OK tells whether the name is still linked. An unlinked semaphore stays usable
// through open handles.
bool ShmNameExists(const std::string& name) {
    return access(("/dev/shm/sem." + name).c_str(), F_OK) == 0;
}

TEST(Event, SetsDoNotAccumulate) {
    Event event;
    ASSERT_TRUE(event.IsValid());
    event.Set();
    event.Set();
    EXPECT_EQ(event.WaitTimeout(1000), &event);
    EXPECT_EQ(event.WaitTimeout(0), nullptr);
}

TEST(Event, ZeroTimeoutMakesOneTry) {
    Event event;
    const auto start = Clock::now();
    EXPECT_EQ(event.WaitTimeout(0), nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    event.Set();
    EXPECT_EQ(event.WaitTimeout(0), &event);
}

TEST(Event, TimedWaitLastsAtLeastTheTimeout) {
    Event event;
    const auto start = Clock::now();
    EXPECT_EQ(event.WaitTimeout(60), nullptr);
    const auto elapsed = Clock::now() - start;
    // Only the lower bound is strict; the upper one is wide so that a loaded machine does not fail
    // the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(Event, SetFromAnotherThreadWakesAWait) {
    Event event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    event.Wait();
    setter.join();
    EXPECT_EQ(event.WaitTimeout(0), nullptr);
}

// The timed forms are woken by a Set that comes during the wait, for events and semaphores alike.
TEST(Event, SetFromAnotherThreadEndsATimedWait) {
    Event event;
    Semaphore semaphore;
    for (int round = 0; round < 20; ++round) {
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            event.Set();
            semaphore.Signal();
        });
        // Ten minutes is far beyond the 2 ms delay, so a lost wake-up cannot pass for a slow one.
        EXPECT_EQ(event.WaitTimeout(600000), &event) << round;
        EXPECT_EQ(semaphore.WaitTimeout(600000), &semaphore) << round;
        setter.join();
    }
    EXPECT_EQ(event.WaitTimeout(0), nullptr);
}

TEST(Event, NameIsUnlinkedAtOnce) {
    Event event;
    char name[64];
    snprintf(name, sizeof name, "com.vexmoor.event-%08x", event.NameNumber());
    EXPECT_FALSE(ShmNameExists(name));
}

TEST(Event, ClosedEventIsInert) {
    Event event;
    event.Close();
    EXPECT_FALSE(event.IsValid());
    event.Set();
    event.Wait();  // returns at once
    EXPECT_EQ(event.WaitTimeout(10), nullptr);
}

TEST(Semaphore, SignalsAccumulate) {
    Semaphore semaphore;
    ASSERT_TRUE(semaphore.IsValid());
    semaphore.Signal();
    semaphore.Signal();
    EXPECT_EQ(semaphore.WaitTimeout(1000), &semaphore);
    EXPECT_EQ(semaphore.WaitTimeout(1000), &semaphore);
    EXPECT_EQ(semaphore.WaitTimeout(0), nullptr);
}

TEST(Semaphore, NameLivesWithTheObject) {
    std::string name;
    {
        Semaphore semaphore;
        name = semaphore.Name();
        ASSERT_EQ(name.rfind("com.vexmoor.sem-", 0), 0u);
        EXPECT_EQ(name.size(), strlen("com.vexmoor.sem-") + 8);
        EXPECT_TRUE(ShmNameExists(name));
    }
    EXPECT_FALSE(ShmNameExists(name));
}

TEST(Semaphore, AnotherProcessOpensItByName) {
    Semaphore semaphore;
    const std::string name = semaphore.Name();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must leave through _exit: returning would destroy its copy of semaphore, whose
        // destructor unlinks the name the parent still uses.
        Semaphore opened;
        if (opened.Open(name.c_str()) == SEM_FAILED) _exit(2);
        opened.Signal();
        opened.Signal();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The child's own semaphore name was unlinked by its Open; ours stays.
    EXPECT_TRUE(ShmNameExists(name));
    // waitpid has already seen the child end, so both counts are pending here and the third try
    // finds none.
    EXPECT_NE(semaphore.WaitTimeout(5000), nullptr);
    EXPECT_NE(semaphore.WaitTimeout(5000), nullptr);
    EXPECT_EQ(semaphore.WaitTimeout(0), nullptr);
}

TEST(Semaphore, OpeningAMissingNameFails) {
    Semaphore semaphore;
    // Open gives up the object's own semaphore before it tries the name, so a failure leaves
    // nothing to wait on.
    EXPECT_EQ(semaphore.Open("com.vexmoor.sem-nosuchname"), SEM_FAILED);
    EXPECT_FALSE(semaphore.IsValid());
    EXPECT_EQ(semaphore.WaitTimeout(0), nullptr);
}

}  // namespace
}  // namespace Vexmoor::Thread
