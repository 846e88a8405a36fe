// The Agent's HTTP/1.0 server: exactly one request per connection, passed to the handler on a
// pool worker, answered with the status and body, then the connection is closed. No keep-alive,
// no chunking, no content type.
//
// The thread "Agent HTTP accept" accepts connections and reads their requests with epoll, so a
// connection costs a thread only once its request is complete: idle or slow clients hold no
// worker. The pool has a fixed upper bound; complete requests beyond it wait in a bounded queue
// and beyond that get 503. A head beyond 64 KiB or a body beyond 64 MiB gets 413.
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

struct HttpLimits {
    uint32_t receiveTimeoutMs = 100000;
    size_t maxHeadBytes = 64 * 1024;
    size_t maxBodyBytes = 64 * 1024 * 1024;
    int32_t maxWorkers = 64;
    size_t maxQueued = 4096;
};

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void SetLimits(const HttpLimits& limits) { limits_ = limits; }

    // Binds the first port of first..last that works (0 stands for 1119; address reuse only
    // when first == last), on 127.0.0.1 when loopbackOnly, and starts serving.
    bool Start(HttpHandler handler, void* context, bool loopbackOnly, uint16_t firstPort, uint16_t lastPort,
               uint16_t* boundPort = nullptr);
    // Stops accepting, lets requests already with the handler finish, drops the others. True.
    bool Stop();
    uint16_t GetPort() const { return port_; }

    // Connections served or being served (for tests and diagnostics).
    int32_t ActiveJobs() const { return activeJobs_.load(); }
    int32_t BusyWorkers();

private:
    struct Job;
    enum class ReadState { More, Complete, Drop };
    static intptr_t AcceptThread(void* server);
    static intptr_t WorkerEntry(void* server);
    void AcceptAll(int epoll);
    // Reads what the connection has; Complete when head and body are in.
    ReadState ReadSome(Job* job);
    void HandOff(Job* job);
    void Serve(Job* job);
    static void SendAll(int descriptor, const std::string& data);
    void Refuse(Job* job, int32_t status);
    void Finish(Job* job);

    HttpLimits limits_;
    HttpHandler handler_ = nullptr;
    void* context_ = nullptr;
    int listenDescriptor_ = -1;
    uint16_t port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> jobCounter_{0};
    std::atomic<int32_t> activeJobs_{0};
    Vexmoor::Thread::ThreadRecord* acceptThread_ = nullptr;
    Vexmoor::Thread::ThreadPool* pool_ = nullptr;

    std::mutex queueMutex_;
    std::deque<Job*> queue_;
    int32_t busyWorkers_ = 0;
};

}  // namespace Agent
