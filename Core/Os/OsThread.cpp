#include "Core/Os/OsThread.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Platform/Mach/Mach.h"

namespace {

// Fixed slots, so that the crash path reads names without a lock or an allocation: a slot's thread
// word is claimed once, then its name is written and published by the sequence word.
constexpr int kSlots = 256;
constexpr size_t kNameSize = 64;

struct NameSlot {
    std::atomic<uint32_t> thread{0};
    std::atomic<uint32_t> sequence{0};  // odd while the name is written
    char name[kNameSize] = {};
};
// Filled before any code runs: the crash handler names its threads from a static initialiser,
// and a table set up by one would be wiped when its own turn came.
constinit NameSlot g_slots[kSlots];

NameSlot* FindSlot(uint32_t thread) {
    for (NameSlot& slot : g_slots)
        if (slot.thread.load(std::memory_order_acquire) == thread) return &slot;
    return nullptr;
}

void Copy(char* buffer, size_t size, const char* text) {
    const size_t length = strnlen(text, size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// The kernel's name of a thread of ours.
bool KernelName(uint32_t thread, char* buffer, size_t size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", thread);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char name[32];
    const ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    if (n <= 0) return false;
    size_t length = size_t(n);
    while (length > 0 && name[length - 1] == '\n') --length;
    name[length] = '\0';
    Copy(buffer, size, name);
    return buffer[0] != '\0';
}

char g_nameText[kNameSize];

}  // namespace

namespace {

void KeepName(uint32_t thread, const char* name) {
    NameSlot* slot = FindSlot(thread);
    for (int i = 0; slot == nullptr && i < kSlots; ++i) {
        uint32_t free = 0;
        if (g_slots[i].thread.compare_exchange_strong(free, thread, std::memory_order_acq_rel))
            slot = &g_slots[i];
    }
    if (slot == nullptr) return;  // the kernel's 15 characters still name it
    slot->sequence.fetch_add(1, std::memory_order_acq_rel);
    Copy(slot->name, kNameSize, name);
    slot->sequence.fetch_add(1, std::memory_order_release);
}

}  // namespace

void OsSetThreadName(const char* name) {
    if (name == nullptr) name = "";
    char kernel[16];
    Copy(kernel, sizeof kernel, name);
    pthread_setname_np(pthread_self(), kernel);
    KeepName(Vexmoor::Platform::Mach::CurrentThread(), name);
}

void OsSetThreadNameOf(uint32_t thread, const char* name) {
    if (thread == 0) return;
    if (thread == Vexmoor::Platform::Mach::CurrentThread()) return OsSetThreadName(name);
    if (name == nullptr) name = "";
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", thread);
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;  // gone
    char kernel[16];
    Copy(kernel, sizeof kernel, name);
    const ssize_t written = write(fd, kernel, std::strlen(kernel));
    (void)written;
    close(fd);
    KeepName(thread, name);
}

bool OsGetThreadName(uint32_t thread, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    if (const NameSlot* slot = FindSlot(thread)) {
        // A name being rewritten on its own thread at this moment is read again, a few times at most.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const uint32_t before = slot->sequence.load(std::memory_order_acquire);
            if (before & 1) continue;
            char name[kNameSize];
            std::memcpy(name, slot->name, kNameSize);
            name[kNameSize - 1] = '\0';
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot->sequence.load(std::memory_order_relaxed) != before) continue;
            Copy(buffer, size, name);
            // A thread id reused after its thread ended still carries the kernel's name: a table name
            // that no longer agrees with it is stale.
            char kernel[32];
            if (buffer[0] != '\0' &&
                (!KernelName(thread, kernel, sizeof kernel) || std::strncmp(kernel, buffer, 15) == 0))
                return true;
            break;
        }
        buffer[0] = '\0';
    }
    return KernelName(thread, buffer, size);
}

const char* OsGetThreadNameText(uint32_t thread) {
    OsGetThreadName(thread, g_nameText, sizeof g_nameText);
    return g_nameText;
}
