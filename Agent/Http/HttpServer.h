// The Agent's HTTP/1.0 server: one accept thread ("Agent HTTP accept") hands each connection to
// a pool worker, which reads exactly one request, passes it to the handler, sends the status and
// body and closes the connection. No keep-alive, no chunking, no content type.
//
// Limits keep a flood of connections from exhausting threads or memory: the pool has a fixed
// upper bound and further connections wait in a bounded queue (beyond it they get 503); a head
// beyond 64 KiB or a body beyond 64 MiB gets 413.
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
    static intptr_t AcceptThread(void* server);
    static intptr_t WorkerEntry(void* server);
    void HandOff(int descriptor, const sockaddr_in& peer);
    void Serve(Job* job);
    bool ReadRequest(Job* job, int32_t* earlyStatus);
    // Waits until readable; false on time-out, error or stop.
    bool WaitReadable(int descriptor);
    static void SendAll(int descriptor, const std::string& data);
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
