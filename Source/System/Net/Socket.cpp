// Making, listening, accepting, blocking modes and closing.
#include "System/Net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace Vexmoor::Socket {
namespace {

// Shared by all threads, so another thread's failure can replace a code before it is read. Success
// leaves the old code in place; set 0 first to tell a new failure from an old one.
std::atomic<int> lastError{0};

constexpr int kDefaultBufferSize = 16384;

bool SetBufferSize(int descriptor, int option, int size) {
    if (size == -1) return true;
    if (size == 0) size = kDefaultBufferSize;
    int current = 0;
    socklen_t length = sizeof current;
    if (getsockopt(descriptor, SOL_SOCKET, option, &current, &length) == 0 && current == size) return true;
    return setsockopt(descriptor, SOL_SOCKET, option, &size, sizeof size) == 0;
}

// Sockets here never raise SIGPIPE: every send of the library passes MSG_NOSIGNAL, which is how this
// system offers what other systems set per socket.
bool SetNoSigPipe(int) {
    return true;
}

// Changes O_NONBLOCK alone and keeps the other status flags; the second fcntl is skipped when the
// mode already fits.
bool SetFlag(int descriptor, bool nonBlocking) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) return false;
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || fcntl(descriptor, F_SETFL, wanted) == 0;
}

}  // namespace

int GetLastError() {
    return lastError.load();
}
void SetLastError(int code) {
    lastError = code;
}

bool CreateTcp(int* outDescriptor, int receiveBufferSize, int sendBufferSize) {
    *outDescriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (*outDescriptor < 0) {
        *outDescriptor = -1;
        SetLastError(kErrorCreate);
        return false;
    }
    // The results are ignored: a buffer size the system refuses does not fail the socket.
    SetBufferSize(*outDescriptor, SO_RCVBUF, receiveBufferSize);
    SetBufferSize(*outDescriptor, SO_SNDBUF, sendBufferSize);
    SetNoSigPipe(*outDescriptor);
    return true;
}

// The steps stop at the first failure, whose code is kept until the socket is closed. Port 0 lets
// the system choose a port.
bool Listen(uint16_t port, int* outDescriptor, bool reuseAddress, int backlog, int receiveBufferSize,
            int sendBufferSize, bool loopbackOnly) {
    if (!CreateTcp(outDescriptor, receiveBufferSize, sendBufferSize)) return false;
    int code = 0;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    // SO_REUSEADDR must be set before bind to have an effect on it.
    if (reuseAddress && setsockopt(*outDescriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        code = kErrorReuseAddress;
    } else if (!SetNonBlocking(*outDescriptor)) {
        code = kErrorNonBlocking;
    } else if (bind(*outDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        code = kErrorBind;
    } else if (listen(*outDescriptor, backlog) != 0) {
        code = kErrorListen;
    }
    if (code == 0) return true;
    // Close goes first: it calls SetBlocking, which can store an error code of its own.
    Close(outDescriptor);
    SetLastError(code);
    return false;
}

// The accepted socket starts in blocking mode although Listen made the listener non-blocking,
// since accept4 on Linux does not pass that flag on. With nothing waiting, such a listener makes
// this fail with errno EAGAIN.
bool Accept(int listeningDescriptor, int* outDescriptor, sockaddr_in* peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    *outDescriptor =
        accept4(listeningDescriptor, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (*outDescriptor < 0) {
        *outDescriptor = -1;
        SetLastError(kErrorAccept);
        return false;
    }
    if (!SetNoSigPipe(*outDescriptor)) {
        Close(outDescriptor);
        SetLastError(kErrorNoSigPipe);
        return false;
    }
    if (peer) *peer = address;
    return true;
}

bool SetNonBlocking(int descriptor) {
    if (SetFlag(descriptor, true)) return true;
    SetLastError(kErrorNonBlocking);
    return false;
}

bool SetBlocking(int descriptor) {
    if (SetFlag(descriptor, false)) return true;
    SetLastError(kErrorBlocking);
    return false;
}

bool Close(int* descriptor) {
    if (!descriptor || *descriptor == -1) return true;
    // errno is kept so that callers can close on a failure path and still report the original
    // reason.
    const int saved = errno;
    SetBlocking(*descriptor);
    close(*descriptor);
    *descriptor = -1;
    errno = saved;
    return true;
}

int CloseDescriptor(int descriptor) {
    // Takes the number by value, so unlike with Close the caller's variable keeps it.
    return descriptor == -1 ? 0 : close(descriptor);
}

bool Write(int descriptor, const void* data, size_t length, ssize_t* count) {
    ssize_t n = send(descriptor, data, length, MSG_NOSIGNAL);
    // send works on sockets alone; ENOTSOCK switches to write, so other descriptors are accepted
    // too.
    if (n < 0 && errno == ENOTSOCK) n = write(descriptor, data, length);
    // This may be less than length, or -1 with errno set, so the caller must look here for the
    // outcome.
    if (count) *count = n;
    return true;
}

}  // namespace Vexmoor::Socket
