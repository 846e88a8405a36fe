/*
 * Reads the process's own memory through the kernel, so an unreadable address gives a short count
 * where a plain load would fault. ReadOnce makes one attempt, and ReadMemory repeats it until the
 * length is met or a read fails. CanRead and ReadWord succeed only on a full count.
 */
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Platform/Mach/Mach.h"

namespace Vexmoor::Platform::Mach {
namespace {

// process_vm_readv may be refused (seccomp, ptrace policy); /proc/self/mem answers the same.
std::atomic<int> gUseProcMem{0};
std::atomic<int> gProcMem{-1};

ssize_t ReadOnce(uintptr_t address, void* buffer, size_t length) {
    if (gUseProcMem.load() == 0) {
        iovec local{buffer, length};
        iovec remote{reinterpret_cast<void*>(address), length};
        const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        // ENOSYS and EPERM refuse the call itself, so later reads go straight to the file; any
        // other error, such as EFAULT, is the answer for this address.
        if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return n;
        gUseProcMem.store(1);
    }
    int fd = gProcMem.load();
    if (fd < 0) {
        fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        int expected = -1;
        if (!gProcMem.compare_exchange_strong(expected, fd)) {
            // Another thread stored its descriptor first; the failed exchange left it in
            // `expected`, so this one is closed.
            close(fd);
            fd = expected;
        }
    }
    return pread(fd, buffer, length, off_t(address));
}

}  // namespace

size_t ReadMemory(uintptr_t address, void* buffer, size_t length) {
    if (!buffer || length == 0) return 0;
    size_t done = 0;
    while (done < length) {
        if (address + done < address) break;  // wrapped past the end of the address space
        const ssize_t n = ReadOnce(address + done, static_cast<char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

// Checks in pieces of up to 256 bytes; a length of 0 gives true.
bool CanRead(uintptr_t address, size_t length) {
    char scratch[256];
    while (length > 0) {
        const size_t part = length < sizeof scratch ? length : sizeof scratch;
        if (ReadMemory(address, scratch, part) != part) return false;
        address += part;
        length -= part;
    }
    return true;
}

bool ReadWord(uintptr_t address, uint64_t* value) {
    uint64_t word = 0;
    if (ReadMemory(address, &word, sizeof word) != sizeof word) return false;
    if (value) *value = word;
    return true;
}

}  // namespace Vexmoor::Platform::Mach
