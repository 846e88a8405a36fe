#include "Agent/Http/HttpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "System/Net/Socket.h"
#include "System/SysInfo/SysInfo.h"
#include "System/Thread/Thread.h"

namespace Agent {

namespace {

constexpr size_t kReceiveBuffer = 10240;
constexpr uint16_t kDefaultPort = 1119;
constexpr int kBacklog = 10;
constexpr int kSocketBuffer = 16384;

void Pause(uint32_t milliseconds) {
    Vexmoor::Thread::Sleep(milliseconds);
}

}  // namespace

struct HttpServer::Job : HttpRequest {
    int id = 0;
    int descriptor = -1;
    HttpServer* server = nullptr;
    sockaddr_in peer{};
    RequestHead head;
    std::string body;

    int GetJobId() const override { return id; }
    std::string GetQueryValue(const std::string& name) const override {
        const auto it = head.query.find(name);
        return it == head.query.end() ? std::string() : it->second;
    }
    std::string GetQueryValues() const override {
        std::string text;
        for (const auto& [name, value] : head.query) text += value + "\n";
        return text;
    }
    const std::string& GetTarget() const override { return head.target; }
    const std::string& GetPath() const override { return head.path; }
    void* GetServerContext() const override { return server->context_; }
    const std::string& GetBody() const override { return body; }
    std::string GetHeaderText() const override {
        std::string text;
        for (const auto& [name, value] : head.headers) text += name + ": " + value + "\n";
        return text;
    }
    int GetMethod() const override { return head.method; }
    const sockaddr_in* GetPeerAddress() const override { return &peer; }
};

HttpServer::HttpServer() {
    MakeStatusLine(200);
}

HttpServer::~HttpServer() {
    Stop();
}

int32_t HttpServer::BusyWorkers() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return busyWorkers_;
}

bool HttpServer::Start(HttpHandler handler, void* context, bool loopbackOnly, uint16_t firstPort,
                       uint16_t lastPort, uint16_t* boundPort) {
    if (acceptThread_ != nullptr || pool_ != nullptr) return false;
    if (firstPort == 0) firstPort = kDefaultPort;
    if (lastPort == 0) lastPort = kDefaultPort;
    int descriptor = -1;
    uint16_t port = 0;
    for (uint32_t candidate = firstPort; candidate <= lastPort; ++candidate) {
        if (Vexmoor::Socket::Listen(uint16_t(candidate), &descriptor, firstPort == lastPort, kBacklog,
                                    kSocketBuffer, kSocketBuffer, loopbackOnly)) {
            port = uint16_t(candidate);
            break;
        }
    }
    if (port == 0) return false;
    Vexmoor::Socket::SetBlocking(descriptor);
    listenDescriptor_ = descriptor;
    port_ = port;
    if (boundPort != nullptr) *boundPort = port;

    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        Vexmoor::Socket::Close(&listenDescriptor_);
        return false;
    }
    const int32_t initial = std::max<int32_t>(2, int32_t(Vexmoor::System::GetCpuCount()));
    if (!Vexmoor::Thread::CreateThreadPool(&pool_, std::min(initial, limits_.maxWorkers), 0)) {
        pool_ = nullptr;
        Vexmoor::Socket::Close(&listenDescriptor_);
        return false;
    }
    handler_ = handler;
    context_ = context;
    stop_ = false;
    return Vexmoor::Thread::Create(AcceptThread, this, &acceptThread_, "Agent HTTP accept", 0, 0);
}

bool HttpServer::Stop() {
    if (acceptThread_ == nullptr && pool_ == nullptr) return true;
    stop_ = true;
    // Wakes the accept thread from its wait and every worker waiting for request bytes.
    if (listenDescriptor_ >= 0) shutdown(listenDescriptor_, SHUT_RDWR);
    if (stopPipe_[1] >= 0) {
        const char byte = 1;
        ssize_t written = write(stopPipe_[1], &byte, 1);
        (void)written;
    }
    if (acceptThread_ != nullptr) {
        Vexmoor::Thread::Join(acceptThread_);
        Vexmoor::Thread::ReleaseThread(acceptThread_);
        acceptThread_ = nullptr;
    }
    Vexmoor::Socket::Close(&listenDescriptor_);
    Vexmoor::Thread::DestroyThreadPool(pool_);
    pool_ = nullptr;
    for (int& end : stopPipe_) {
        if (end >= 0) close(end);
        end = -1;
    }
    return true;
}

intptr_t HttpServer::AcceptThread(void* parameter) {
    auto* server = static_cast<HttpServer*>(parameter);
    while (!server->stop_) {
        int descriptor = -1;
        sockaddr_in peer{};
        if (!Vexmoor::Socket::Accept(server->listenDescriptor_, &descriptor, &peer)) {
            // Out of descriptors and the like: do not spin.
            if (!server->stop_) Pause(10);
            continue;
        }
        if (server->stop_) {
            close(descriptor);
            break;
        }
        server->HandOff(descriptor, peer);
    }
    // Connections still waiting for a worker are dropped.
    std::deque<Job*> dropped;
    {
        std::lock_guard<std::mutex> lock(server->queueMutex_);
        dropped.swap(server->queue_);
    }
    for (Job* job : dropped) server->Finish(job);
    while (server->activeJobs_.load() != 0) Pause(25);
    return 0;
}

void HttpServer::HandOff(int descriptor, const sockaddr_in& peer) {
    auto* job = new Job;
    job->id = ++jobCounter_;
    job->descriptor = descriptor;
    job->server = this;
    job->peer = peer;
    ++activeJobs_;
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (busyWorkers_ >= limits_.maxWorkers) {
            if (queue_.size() < limits_.maxQueued) {
                queue_.push_back(job);
                return;
            }
            full = true;
        } else {
            ++busyWorkers_;
        }
    }
    if (full) {
        // Every worker is busy and the queue is full.
        SendAll(descriptor, MakeStatusLine(503) + "\r\n");
        Finish(job);
        return;
    }
    for (int attempt = 0; attempt < 101; ++attempt) {
        if (Vexmoor::Thread::RunOnPoolDetached(pool_, WorkerEntry, job, 0, 0)) return;
        Pause(1);
    }
    // No worker could be started: busy workers will take the queue; without any, it is refused.
    std::deque<Job*> refused;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (--busyWorkers_ > 0) {
            queue_.push_back(job);
            return;
        }
        refused.swap(queue_);
    }
    refused.push_front(job);
    for (Job* waiting : refused) {
        SendAll(waiting->descriptor, MakeStatusLine(408) + "\r\n");
        Finish(waiting);
    }
}

intptr_t HttpServer::WorkerEntry(void* parameter) {
    // The worker serves the connection it was started for, then those that queued meanwhile.
    Job* job = static_cast<Job*>(parameter);
    HttpServer* server = job->server;
    for (;;) {
        server->Serve(job);
        server->Finish(job);
        {
            std::lock_guard<std::mutex> lock(server->queueMutex_);
            if (server->queue_.empty()) {
                --server->busyWorkers_;
                return 0;
            }
            job = server->queue_.front();
            server->queue_.pop_front();
        }
    }
}

void HttpServer::Finish(Job* job) {
    close(job->descriptor);
    delete job;
    --activeJobs_;
}

bool HttpServer::WaitReadable(int descriptor) {
    pollfd fds[2] = {{descriptor, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, int(std::min<uint32_t>(limits_.receiveTimeoutMs, INT32_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (fds[1].revents != 0) return false;
        return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

bool HttpServer::ReadRequest(Job* job, int32_t* earlyStatus) {
    std::string text;
    char buffer[kReceiveBuffer];
    size_t marker = std::string::npos;
    while (marker == std::string::npos) {
        if (text.size() > limits_.maxHeadBytes) {
            *earlyStatus = 413;
            return false;
        }
        if (!WaitReadable(job->descriptor)) return false;
        const ssize_t n = recv(job->descriptor, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        const size_t searchFrom = text.size() >= 3 ? text.size() - 3 : 0;
        text.append(buffer, size_t(n));
        marker = text.find("\r\n\r\n", searchFrom);
    }
    if (marker > limits_.maxHeadBytes) {
        *earlyStatus = 413;
        return false;
    }
    if (!ParseRequestHead(text.substr(0, marker), &job->head)) return false;

    const int32_t length = job->head.contentLength;
    const int method = job->head.method;
    if (length < 0 && (method == kHttpPost || method == kHttpPut)) {
        *earlyStatus = 411;
        return false;
    }
    if (length <= 0) return true;
    if (size_t(length) > limits_.maxBodyBytes) {
        *earlyStatus = 413;
        return false;
    }
    std::string body = text.substr(marker + 4);
    while (body.size() < size_t(length)) {
        if (!WaitReadable(job->descriptor)) return false;
        const ssize_t n =
            recv(job->descriptor, buffer, std::min(sizeof buffer, size_t(length) - body.size()), 0);
        if (n <= 0) return false;
        body.append(buffer, size_t(n));
    }
    body.resize(size_t(length));
    job->body = std::move(body);
    return true;
}

void HttpServer::Serve(Job* job) {
    int32_t earlyStatus = 0;
    if (!ReadRequest(job, &earlyStatus)) {
        if (earlyStatus != 0) SendAll(job->descriptor, MakeStatusLine(earlyStatus) + "\r\n");
        return;
    }
    HttpResponse response;
    if (handler_ != nullptr && !handler_(*job, response)) return;
    std::string reply = MakeStatusLine(response.status);
    if (!response.body.empty()) reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    reply += "\r\n";
    reply += response.body;
    SendAll(job->descriptor, reply);
}

void HttpServer::SendAll(int descriptor, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(descriptor, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += size_t(n);
    }
}

}  // namespace Agent
