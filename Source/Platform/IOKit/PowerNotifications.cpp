/*
 * Runs one watcher thread per source, which sleeps in poll on a wake pipe and, where available, a
 * netlink socket with the kernel's device events. A change reaches the handler by either way, a
 * 'c' byte in the pipe or a power-supply event. The live sources are kept in a global list under a
 * mutex, so SignalPowerChange can reach them all. Destroying a source takes it off the list first,
 * then sends 'q', joins the thread and frees the record.
 */
#include "Platform/IOKit/PowerNotifications.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace Vexmoor::Platform::IOKit {

struct PowerNotificationSource {
    PowerChangeHandler handler = nullptr;
    void* context = nullptr;
    int events = -1;         // the kernel's device events, -1 when they cannot be had
    int wake[2] = {-1, -1};  // 'c' a change, 'q' the end
    pthread_t watcher{};
    pid_t owner = 0;  // a forked child holds the record but not the thread
};

namespace {

// Guards the list and also keeps a listed source alive while SignalPowerChange writes to its pipe.
std::mutex g_sourcesMutex;
std::vector<PowerNotificationSource*> g_sources;

// The socket is non-blocking, so a recv that finds nothing returns at once instead of holding up
// the watcher and its quit message.
int OpenDeviceEvents() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's own broadcasts
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A kernel event is "action@path" followed by NUL-separated "KEY=value" fields.
bool IsPowerSupplyEvent(const char* bytes, size_t length) {
    static constexpr char kField[] = "SUBSYSTEM=power_supply";
    for (size_t at = 0; at < length;) {
        const char* field = bytes + at;
        const size_t fieldLength = strnlen(field, length - at);
        if (fieldLength == sizeof kField - 1 && std::memcmp(field, kField, fieldLength) == 0) return true;
        at += fieldLength + 1;
    }
    return false;
}

void* Watch(void* argument) {
    auto* source = static_cast<PowerNotificationSource*>(argument);
    // The termination signals belong to the program's own threads, not to this watcher.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    pollfd fds[2] = {{source->wake[0], POLLIN, 0}, {source->events, POLLIN, 0}};
    // Without the kernel's events only the pipe is polled, and the second entry is neither waited
    // for nor read.
    const nfds_t count = source->events >= 0 ? 2 : 1;
    for (;;) {
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char message = 0;
            // One byte is read per turn, so three queued changes give three handler calls. Bytes
            // leave the pipe in order, so changes written before 'q' are still delivered.
            const ssize_t n = read(source->wake[0], &message, 1);
            if (n <= 0 || message == 'q') return nullptr;
            source->handler(source->context);
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            char buffer[8192];
            const ssize_t n = recv(source->events, buffer, sizeof buffer, 0);
            if (n > 0 && IsPowerSupplyEvent(buffer, size_t(n))) source->handler(source->context);
        }
    }
}

void Close(PowerNotificationSource* source) {
    for (int fd : {source->events, source->wake[0], source->wake[1]})
        if (fd >= 0) close(fd);
}

}  // namespace

PowerNotificationSource* CreatePowerNotificationSource(PowerChangeHandler handler, void* context) {
    auto* source = new PowerNotificationSource;
    source->handler = handler;
    source->context = context;
    if (pipe2(source->wake, O_CLOEXEC) != 0) {
        delete source;
        return nullptr;
    }
    // A failure here is not fatal: events stays -1 and the source still answers to its pipe.
    source->events = OpenDeviceEvents();
    source->owner = getpid();
    // The record must be complete before this call, because the watcher reads its fields without a
    // lock.
    if (pthread_create(&source->watcher, nullptr, &Watch, source) != 0) {
        Close(source);
        delete source;
        return nullptr;
    }
    // Listed only once the thread runs, so a failed creation never has to be taken back off the
    // list.
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    g_sources.push_back(source);
    return source;
}

// The source must not be destroyed from its own handler, since that runs on the thread joined
// here. The list lock is released before the join, so a handler that is just calling
// SignalPowerChange can finish.
void DestroyPowerNotificationSource(PowerNotificationSource* source) {
    if (source == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_sourcesMutex);
        g_sources.erase(std::remove(g_sources.begin(), g_sources.end(), source), g_sources.end());
    }
    if (source->owner != getpid()) return;  // the watcher lives in the parent only
    const char quit = 'q';
    while (write(source->wake[1], &quit, 1) < 0 && errno == EINTR) {
    }
    pthread_join(source->watcher, nullptr);
    // The descriptors are closed after the join because the watcher polls them until it returns.
    Close(source);
    delete source;
}

// Returns once the bytes are written; the handlers run later, on the watcher threads.
void SignalPowerChange() {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    const char change = 'c';
    for (PowerNotificationSource* source : g_sources)
        while (write(source->wake[1], &change, 1) < 0 && errno == EINTR) {
        }
}

}  // namespace Vexmoor::Platform::IOKit
