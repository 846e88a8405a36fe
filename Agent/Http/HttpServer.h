// The Agent's HTTP/1.0 server: exactly one request per connection, passed to the handler on a
// pool worker, answered with the status and body, then the connection is closed. No keep-alive,
// no chunking, no content type.
//
// The thread "Agent HTTP accept" accepts connections and reads their requests with epoll, so a
// connection costs a thread only once its request is complete: idle or slow clients hold no
// worker. The pool has a fixed upper bound; complete requests beyond it wait in a bounded queue
// and beyond that get 503. A head beyond 64 KiB or a body beyond 64 MiB gets 413. The head gate
// decides on each head before any of the body is read; the request bytes held across all
// connections have one budget, and a request that would pass it gets 503. Out of descriptors,
// the accept thread waits (logging once) until one is free instead of spinning.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "Agent/Http/HttpRequest.h"

namespace Vexmoor::Thread {
struct ThreadRecord;
struct ThreadPool;
}  // namespace Vexmoor::Thread

namespace Agent {

// True: send the reply; false: close the connection without one.
using HttpHandler = bool (*)(HttpRequest& request, HttpResponse& response);

// What the head gate decides for a request whose head is in (the body is not read yet).
inline constexpr int32_t kHeadServe = 0;              // read the body, then the handler
inline constexpr int32_t kHeadServeWithoutBody = -2;  // the handler, with the body left unread
inline constexpr int32_t kHeadClose = -1;             // close without any reply
// Any other value: reply with that status at once, the body unread.
using HttpHeadGate = int32_t (*)(const HttpRequest& head);

struct HttpLimits {
    uint32_t receiveTimeoutMs = 100000;
    size_t maxHeadBytes = 64 * 1024;
    size_t maxBodyBytes = 64 * 1024 * 1024;
    int32_t maxWorkers = 64;
    size_t maxQueued = 4096;
    // Heads and bodies held by all connections together.
    size_t maxHeldBytes = 128 * 1024 * 1024;
    // Out of descriptors: the first wait before accepting again, doubled up to the last.
    uint32_t firstAcceptPauseMs = 50;
    uint32_t lastAcceptPauseMs = 1000;
};

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void SetLimits(const HttpLimits& limits) { limits_ = limits; }
    // Set before Start; none lets every head through.
    void SetHeadGate(HttpHeadGate gate) { headGate_ = gate; }

    // Binds the first port of first..last that works (0 stands for 1119; address reuse only
    // when first == last), on 127.0.0.1 when loopbackOnly, and starts serving.
    bool Start(HttpHandler handler, void* context, bool loopbackOnly, uint16_t firstPort, uint16_t lastPort,
               uint16_t* boundPort = nullptr);
    // Serves on a TCP socket that already listens (handed over by whoever bound it), which the
    // server takes; false (the socket closed) when it is none.
    bool StartOnSocket(HttpHandler handler, void* context, int listeningDescriptor,
                       uint16_t* boundPort = nullptr);
    // Stops accepting, lets requests already with the handler finish, drops the others. True.
    bool Stop();
    uint16_t GetPort() const { return port_; }

    // Connections served or being served (for tests and diagnostics).
    int32_t ActiveJobs() const { return activeJobs_.load(); }
    size_t HeldBytes() const { return held_.load(); }
    int32_t BusyWorkers();

private:
    struct HTTPJob;
    enum class ReadState { More, Complete, Drop };
    static intptr_t AcceptThread(void* server);
    static intptr_t WorkerEntry(void* server);
    void AcceptAll(int epoll);
    // Reads what the connection has; Complete when head and body are in.
    ReadState ReadSome(HTTPJob* job);
    void HandOff(HTTPJob* job);
    void Serve(HTTPJob* job);
    static void SendAll(int descriptor, const std::string& data);
    void Refuse(HTTPJob* job, int32_t status);
    void Finish(HTTPJob* job);
    // Sets the job's share of the budget; false (share unchanged) when the budget cannot give it.
    bool Charge(HTTPJob* job, size_t bytes);
    // Accepting while out of descriptors.
    void PauseAccepting(int epoll, int error);
    void ResumeAccepting(int epoll);

    HttpLimits limits_;
    HttpHandler handler_ = nullptr;
    HttpHeadGate headGate_ = nullptr;
    std::atomic<size_t> held_{0};
    // Set while accepting waits for a descriptor; a finished job then writes to freedEvent_.
    std::atomic<bool> starved_{false};
    int freedEvent_ = -1;
    uint32_t acceptPauseMs_ = 0;
    uint32_t resumeAt_ = 0;
    void* context_ = nullptr;
    // Starts serving on listenDescriptor_ and port_.
    bool Serve(HttpHandler handler, void* context);

    int listenDescriptor_ = -1;
    uint16_t port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> jobCounter_{0};
    std::atomic<int32_t> activeJobs_{0};
    Vexmoor::Thread::ThreadRecord* acceptThread_ = nullptr;
    Vexmoor::Thread::ThreadPool* pool_ = nullptr;

    std::mutex queueMutex_;
    std::deque<HTTPJob*> queue_;
    int32_t busyWorkers_ = 0;
};

}  // namespace Agent
