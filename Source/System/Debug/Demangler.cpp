// Demangling through one "/usr/bin/c++filt" child on a pseudo-terminal (so that it answers line by
// line), with a time-out on every exchange and abi::__cxa_demangle when the program is missing or
// stops answering.
#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"
#include "System/File/File.h"
#include "System/String/String.h"

extern char** environ;

namespace System_StackCrawl {
namespace {

constexpr size_t kReplySize = 8192;

char gProgram[1024] = "/usr/bin/c++filt";
int gTimeout = 3000;
bool gFallback = true;
// These change only under the symbol-lookup mutex.
int gDescriptor = -1;
pid_t gChild = -1;
bool gProgramBroken = false;  // stopped answering once: not started again
pid_t gLastChild = -1;        // the child of the last CreatePseudoTTY

int64_t NowMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void DropDemangler() {
    if (gDescriptor >= 0) close(gDescriptor);
    gDescriptor = -1;
    if (gChild > 0) {
        kill(gChild, SIGKILL);
        while (waitpid(gChild, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    gChild = -1;
}

// Reads one byte, waiting at most until the deadline (< 0: no limit). 1, 0 at end of file or
// time-out (errno ETIMEDOUT), -1 on an error.
ssize_t ReadByte(int descriptor, char* byte, int64_t deadline) {
    for (;;) {
        if (deadline >= 0) {
            const int64_t left = deadline - NowMilliseconds();
            if (left <= 0) {
                errno = ETIMEDOUT;
                return 0;
            }
            pollfd wait{descriptor, POLLIN, 0};
            const int ready = poll(&wait, 1, int(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return -1;
            if (ready == 0) {
                errno = ETIMEDOUT;
                return 0;
            }
        }
        const ssize_t n = read(descriptor, byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool DemangleInProcess(const char* symbol, char* out, size_t size) {
    int status = 0;
    char* text = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    if (status != 0 || !text) {
        free(text);
        return false;
    }
    Vexmoor::String::Copy(out, text, size);
    free(text);
    return true;
}

bool DemangleWithProgram(const char* symbol, char* out, size_t size) {
    if (gProgramBroken) return false;
    if (gDescriptor < 0) {
        gDescriptor = CreatePseudoTTY(gProgram);
        if (gDescriptor < 0) return false;
        gChild = gLastChild;
    }
    char reply[kReplySize];
    const bool ok = WriteLine(gDescriptor, symbol) && WriteLine(gDescriptor, "\n") &&
                    ReadLineWithin(gDescriptor, reply, sizeof reply, gTimeout);
    if (!ok) {
        if (errno == ETIMEDOUT) gProgramBroken = true;
        DropDemangler();
        return false;
    }
    const size_t length = strlen(reply);
    if (length == sizeof reply - 1) {
        // A reply cut at the buffer: its rest must not become the answer to the next request.
        char byte = 0;
        const int64_t deadline = NowMilliseconds() + gTimeout;
        ssize_t n;
        while ((n = ReadByte(gDescriptor, &byte, deadline)) == 1 && byte != '\n') {
        }
        if (n != 1) {
            if (errno == ETIMEDOUT) gProgramBroken = true;
            DropDemangler();
        }
    }
    Vexmoor::String::ReplaceAll(reply, out, size, "\n", "");
    return true;
}

}  // namespace

void SetDemangler(const char* path, int timeoutMilliseconds, bool inProcessFallback) {
    SymbolLock lock;
    DropDemangler();
    Vexmoor::String::Copy(gProgram, path ? path : "/usr/bin/c++filt", sizeof gProgram);
    gTimeout = timeoutMilliseconds;
    gFallback = inProcessFallback;
    gProgramBroken = false;
}

bool Demangle(const char* symbol, char* out, size_t size) {
    if (!symbol || !*symbol) return false;
    if (DemangleWithProgram(symbol, out, size)) return true;
    return gFallback && DemangleInProcess(symbol, out, size);
}

int CreatePseudoTTY(const char* path, const char* a1, const char* a2, const char* a3, const char* a4) {
    if (!path || Vexmoor::File::Exists(path) != 1) return -1;
    const char* argv[6] = {path, a1, a2, a3, a4, nullptr};
    for (int i = 1; i < 5; ++i)
        if (!argv[i]) {
            for (int j = i; j < 5; ++j) argv[j] = nullptr;
            break;
        }
    // openpty and posix_spawn rather than a fork: on the crash path a stopped thread may hold the
    // allocator's locks, which a fork takes.
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        Vexmoor::Debug::PrintStderr("System_StackCrawl::CreatePseudoTTY: *** unable to fork for %s\n", path);
        return -1;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios settings;
    if (tcgetattr(slave, &settings) == 0) {
        // No echo and no "\r\n" for "\n", so exactly one reply line comes back per request; raw
        // input, so a long name is not cut at the terminal's line limit.
        settings.c_lflag &= tcflag_t(~(ECHO | ICANON | ISIG | IEXTEN));
        settings.c_oflag &= tcflag_t(~ONLCR);
        settings.c_iflag &= tcflag_t(~(ICRNL | IXON));
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &settings);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int error =
        posix_spawn(&child, path, &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(slave);
    if (error != 0) {
        close(master);
        Vexmoor::Debug::PrintStderr("System_StackCrawl::CreatePseudoTTY: *** unable to fork for %s\n", path);
        return -1;
    }
    gLastChild = child;
    return master;
}

bool WriteLine(int descriptor, const char* text) {
    const size_t length = text ? strlen(text) : 0;
    ssize_t written;
    while ((written = write(descriptor, text ? text : "", length)) < 0 && errno == EINTR) {
    }
    if (written < 0 || size_t(written) < length) {
        Vexmoor::Debug::PrintStderr("System_StackCrawl::WriteLine: *** unable to write to file descriptor\n");
        return false;
    }
    return true;
}

bool ReadLineWithin(int descriptor, char* buffer, size_t size, int milliseconds) {
    if (!buffer || size < 2) return false;
    const int64_t deadline = milliseconds < 0 ? -1 : NowMilliseconds() + milliseconds;
    size_t stored = 0;
    for (;;) {
        if (stored >= size - 2) break;
        char byte = 0;
        const ssize_t n = ReadByte(descriptor, &byte, deadline);
        if (n != 1) {
            const int error = n == 0 && errno != ETIMEDOUT ? 0 : errno;
            Vexmoor::Debug::PrintStderr(
                "System_StackCrawl::ReadLine: *** unable to read from file descriptor\n");
            buffer[stored] = '\n';
            buffer[stored + 1] = 0;
            errno = error;
            return false;
        }
        if (byte == 0) continue;
        if (byte == '\n') break;
        buffer[stored++] = byte;
    }
    buffer[stored] = '\n';
    buffer[stored + 1] = 0;
    return true;
}

bool ReadLine(int descriptor, char* buffer, size_t size) {
    return ReadLineWithin(descriptor, buffer, size, -1);
}

}  // namespace System_StackCrawl
