// Thread names keep their whole text, also for other threads and past the kernel's 15 characters.
#include "Core/Os/OsThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Core/Os/OsSystem.h"

namespace {

// The worker sets its name before it takes the mutex and raises the flag, so a main thread that
// sees the flag also finds the name complete. It then stays alive until done is set, so the id
// still belongs to a running thread while the name is read.
TEST(OsThreadName, NamesAreWholeAndReadFromAnyThread) {
    struct Case {
        const char* name;
        const char* expected;
    } const cases[] = {
        {"Fatal Exception Handler", "Fatal Exception Handler"},  // 23 characters
        {"GLWorker Thread", "GLWorker Thread"},
        {"x", "x"},
        {"A name of more than sixty-three characters, which the buffer cuts to fit it", nullptr},
    };
    for (const Case& c : cases) {
        std::mutex mutex;
        std::condition_variable changed;
        bool named = false, done = false;
        uint32_t id = 0;
        std::thread worker([&] {
            OsSetThreadName(c.name);
            std::unique_lock<std::mutex> lock(mutex);
            id = OsGetCurrentThread();
            named = true;
            changed.notify_all();
            changed.wait(lock, [&] { return done; });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return named; });
        }
        // Copied at once, because the next call overwrites the shared buffer.
        const std::string text = OsGetThreadNameText(id);
        // A null expectation marks the long name: 64 bytes hold 63 characters and the terminator.
        if (c.expected)
            EXPECT_EQ(text, c.expected);
        else
            EXPECT_EQ(text, std::string(c.name, 63));
        // Eight bytes leave room for seven characters, so the first case reads "Fatal E", while
        // "x" still fits whole.
        char small[8];
        EXPECT_TRUE(OsGetThreadName(id, small, sizeof small));
        EXPECT_EQ(std::string(small), std::string(c.name).substr(0, 7));
        {
            // The flag changes under the mutex; otherwise the worker could test it, miss the
            // notification and wait forever.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        worker.join();
    }
}

// A thread another room started, named from outside: whole in our table, cut in the kernel's.
TEST(OsThreadName, AnotherThreadIsNamedFromOutside) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, done = false;
    uint32_t id = 0;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        id = OsGetCurrentThread();
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    OsSetThreadNameOf(id, "Exception Handler");
    EXPECT_STREQ(OsGetThreadNameText(id), "Exception Handler");
    // Fifteen characters and the terminator. The kernel's name is read before the join, while the
    // native handle is still valid.
    char kernel[16] = {};
    pthread_getname_np(worker.native_handle(), kernel, sizeof kernel);
    EXPECT_STREQ(kernel, "Exception Handl");
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    worker.join();
}

TEST(OsThreadName, AThreadNamedOnlyByTheKernelAndAMissingOne) {
    std::thread worker([] {
        // Bypasses our table, so the text can only come from the kernel's name.
        pthread_setname_np(pthread_self(), "kernel-only");
        EXPECT_STREQ(OsGetThreadNameText(OsGetCurrentThread()), "kernel-only");
    });
    worker.join();
    // Left uninitialized: the empty text below shows that a failed lookup still terminates the
    // buffer.
    char buffer[64];
    EXPECT_FALSE(OsGetThreadName(0x7FFFFFF0u, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

}  // namespace
