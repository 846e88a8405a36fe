// The plain-text connection to the error server: a blocking TCP connect, then a 0.05 s timer that
// polls the socket and tells the delegate when it may write (4), when it failed (8), or repeats the
// last event, so that the sender writes one piece per tick.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace Faultmark {

class FMPrintStream {
public:
    enum Event { kOpenCompleted = 1, kSpaceAvailable = 4, kErrorOccurred = 8 };
    using Delegate = std::function<void(FMPrintStream& stream, int event)>;

    // Resolves the host name to its first IPv4 address; an unknown name leaves address and port 0.
    FMPrintStream(const std::string& host, uint16_t port);
    ~FMPrintStream();
    FMPrintStream(const FMPrintStream&) = delete;
    FMPrintStream& operator=(const FMPrintStream&) = delete;

    void SetDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    // Connects (blocking) and delivers 1 and starts the timer, or delivers 8.
    void Open();
    void Close();
    // Bytes written, or a negative number when the write failed.
    long Write(const char* bytes, size_t length);
    // The POSIX error number of the last failure.
    int ErrorCode() const { return errorCode_; }
    bool IsOpen() const { return open_; }
    // One tick of the timer (public so that tests can step it).
    void TimerFired();

private:
    void Deliver(int event);
    void Fail(int error);

    in_addr_t address_ = 0;  // network order
    uint16_t port_ = 0;      // network order
    int socket_ = -1;
    int event_ = 0;
    int errorCode_ = 0;
    bool open_ = false;
    Delegate delegate_;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace Faultmark
