// Test support of the stub's launch: a block name of the test's own, raw views of the block as a
// game maps it, processes that are alive or have ended, and waiting for a condition.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GameStub/Launch/IpcBlock.h"
#include "GameStub/Launch/StubHooks.h"

namespace GameStubTest {

// Polls until the condition holds; the bound only ends a hung test (it is far above any run).
inline bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A block name no other test uses.
inline std::string UniqueBlockName() {
    static std::atomic<int> counter{0};
    return "tharvex-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// The block as a game sees it: mapped read-write, words at byte offsets.
class RawBlock {
public:
    explicit RawBlock(const std::string& name) {
        const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) throw std::runtime_error("shm_open");
        if (ftruncate(fd, GameStub::kBlockSize) != 0) throw std::runtime_error("ftruncate");
        void* address = mmap(nullptr, GameStub::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (address == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(address);
    }
    ~RawBlock() { munmap(base_, GameStub::kBlockSize); }
    RawBlock(const RawBlock&) = delete;
    RawBlock& operator=(const RawBlock&) = delete;

    int32_t Get(size_t offset) const {
        return __atomic_load_n(reinterpret_cast<int32_t*>(base_ + offset), __ATOMIC_ACQUIRE);
    }
    void Set(size_t offset, int32_t value) {
        __atomic_store_n(reinterpret_cast<int32_t*>(base_ + offset), value, __ATOMIC_RELEASE);
    }
    std::string Text(size_t offset, size_t size) const {
        const char* text = reinterpret_cast<const char*>(base_ + offset);
        return std::string(text, strnlen(text, size));
    }
    uint8_t* Bytes() { return base_; }

private:
    uint8_t* base_ = nullptr;
};

inline bool NameExists(const std::string& name) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Child processes for slots and game pids: live ones wait until killed, ended ones are reaped.
class Processes {
public:
    ~Processes() {
        for (pid_t pid : live_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t Live() {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;) pause();
        }
        live_.push_back(pid);
        return pid;
    }
    static pid_t Ended() {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        waitpid(pid, nullptr, 0);
        return pid;
    }
    void End(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::erase(live_, pid);
    }

private:
    std::vector<pid_t> live_;
};

}  // namespace GameStubTest
