/*
 * Connects a TCP socket to the error server and reports its progress to a delegate through event
 * numbers. `Open` makes the connection and starts a repeating timer; each tick polls the socket
 * and hands the delegate an event, and the delegate answers by calling `Write` or `Close`.
 * Failures found by `Open` or a tick go through `Fail`, while a failed `Write` is told by its
 * return value. The delegate may close the stream from inside a callback.
 */
#include "Reporters/Faultmark/FMPrintStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>

namespace Faultmark {

FMPrintStream::FMPrintStream(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        address_ = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        port_ = htons(port);
    }
    if (found != nullptr) ::freeaddrinfo(found);
}

FMPrintStream::~FMPrintStream() {
    Close();
}

void FMPrintStream::Deliver(int event) {
    // Stored before the delegate runs, since a later tick may repeat it.
    event_ = event;
    if (delegate_) delegate_(*this, event);
}

void FMPrintStream::Fail(int error) {
    // The state is settled before the delegate is told, so `ErrorCode` and `IsOpen` already answer
    // correctly inside the callback. The descriptor stays open until `Close`.
    errorCode_ = error;
    open_ = false;
    if (timer_) timer_->stop();
    Deliver(kErrorOccurred);
}

void FMPrintStream::Open() {
    event_ = 0;
    socket_ = -1;
    if (address_ == 0 || port_ == 0) {
        Fail(EBADF);
        return;
    }
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        Fail(errno);
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address_;
    to.sin_port = port_;
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        // Saved first, because `close` may overwrite `errno`.
        const int error = errno;
        ::close(socket_);
        socket_ = -1;
        Fail(error);
        return;
    }
    open_ = true;
    Deliver(kOpenCompleted);
    if (!open_) return;  // the delegate closed the stream
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(50);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { TimerFired(); });
    }
    timer_->start();
}

// May be called repeatedly: the descriptor is set to -1 once closed. No event is delivered.
void FMPrintStream::Close() {
    if (timer_) timer_->stop();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    open_ = false;
}

// May write less than `length`; the caller must keep the rest. An interrupted call is repeated.
long FMPrintStream::Write(const char* bytes, size_t length) {
    if (socket_ < 0) return -1;
    for (;;) {
        // A server that went away must not end the reporter with SIGPIPE.
        const ssize_t n = ::send(socket_, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) errorCode_ = errno;
        return long(n);
    }
}

void FMPrintStream::TimerFired() {
    if (!open_) {
        if (timer_) timer_->stop();
        return;
    }
    if (event_ == kErrorOccurred) {
        if (timer_) timer_->stop();
        Deliver(kErrorOccurred);
        return;
    }
    pollfd state{socket_, POLLOUT, 0};
    const int polled = ::poll(&state, 1, 0);
    if (polled < 0) {
        Fail(errno);
        return;
    }
    if (polled > 0 && (state.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        // A plain hang-up can leave no pending error on the socket. EPIPE then takes its place, so
        // the delegate gets a nonzero code.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size);
        Fail(error != 0 ? error : EPIPE);
        return;
    }
    Deliver(polled > 0 && (state.revents & POLLOUT) != 0 ? int(kSpaceAvailable) : event_);
}

}  // namespace Faultmark
