#include "Agent/Http/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "Agent/Log/AgentLog.h"
#include "System/Net/Socket.h"
#include "System/SysInfo/SysInfo.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

constexpr size_t kReceiveBuffer = 10240;
constexpr uint16_t kDefaultPort = 1119;
// A backlog of a few connections turns a burst of clients into SYN retries of a second each.
constexpr int kBacklog = 128;
constexpr int kSocketBuffer = 16384;

void Pause(uint32_t milliseconds) {
    Vexmoor::Thread::Sleep(milliseconds);
}

// A reply that does not fit the socket's buffer waits for room at most this long in all, so that
// a client that never reads cannot hold a worker for ever.
constexpr int kSendTimeoutMs = 100000;

}  // namespace

struct HttpServer::HTTPJob : HttpRequest {
    int id = 0;
    int descriptor = -1;
    HttpServer* server = nullptr;
    sockaddr_in peer{};
    RequestHead head;
    std::string body;
    // Reading state, touched by the accept thread only.
    std::string text;
    bool headDone = false;
    int32_t earlyStatus = 0;
    size_t charged = 0;  // this request's share of the server's budget
    uint32_t lastActivity = 0;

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
    // Non-blocking: the accept thread takes connections as epoll reports them.
    listenDescriptor_ = descriptor;
    port_ = port;
    if (boundPort != nullptr) *boundPort = port;
    return Serve(handler, context);
}

bool HttpServer::StartOnSocket(HttpHandler handler, void* context, int listeningDescriptor,
                               uint16_t* boundPort) {
    if (acceptThread_ != nullptr || pool_ != nullptr) return false;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    // As for a single port of our own: its connections left in TIME_WAIT do not keep a later server
    // (the next Agent, after an update) from binding the port.
    const int on = 1;
    if (listeningDescriptor < 0 ||
        setsockopt(listeningDescriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        getsockopt(listeningDescriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
        listening == 0 ||
        getsockname(listeningDescriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || fcntl(listeningDescriptor, F_SETFD, FD_CLOEXEC) != 0 ||
        !Vexmoor::Socket::SetNonBlocking(listeningDescriptor)) {
        if (listeningDescriptor >= 0) close(listeningDescriptor);
        return false;
    }
    listenDescriptor_ = listeningDescriptor;
    port_ = ntohs(address.sin_port);
    if (boundPort != nullptr) *boundPort = port_;
    return Serve(handler, context);
}

bool HttpServer::Serve(HttpHandler handler, void* context) {
    freedEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (freedEvent_ < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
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
    if (freedEvent_ >= 0) close(freedEvent_);
    freedEvent_ = -1;
    return true;
}

intptr_t HttpServer::AcceptThread(void* parameter) {
    auto* server = static_cast<HttpServer*>(parameter);
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) return 0;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;  // the listening socket
    epoll_ctl(epoll, EPOLL_CTL_ADD, server->listenDescriptor_, &event);
    event.data.ptr = &server->stopPipe_;
    epoll_ctl(epoll, EPOLL_CTL_ADD, server->stopPipe_[0], &event);
    event.data.ptr = &server->freedEvent_;
    epoll_ctl(epoll, EPOLL_CTL_ADD, server->freedEvent_, &event);

    std::set<HTTPJob*> reading;
    epoll_event events[64];
    uint32_t lastSweep = Vexmoor::Time::GetMilliseconds();
    while (!server->stop_) {
        int wait = 250;
        if (server->starved_) {
            const int32_t left = int32_t(server->resumeAt_ - Vexmoor::Time::GetMilliseconds());
            wait = std::clamp<int32_t>(left, 0, 250);
            if (left <= 0) server->ResumeAccepting(epoll);
        }
        const int count = epoll_wait(epoll, events, 64, wait);
        for (int i = 0; i < count && !server->stop_; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &server->stopPipe_) break;
            if (tag == &server->freedEvent_) {
                uint64_t freed = 0;
                ssize_t got = read(server->freedEvent_, &freed, sizeof freed);
                (void)got;
                if (server->starved_) server->ResumeAccepting(epoll);
                continue;
            }
            if (tag == nullptr) {
                // Accept what is waiting; new connections start reading at once.
                for (;;) {
                    sockaddr_in peer{};
                    socklen_t peerLength = sizeof peer;
                    // Non-blocking from the start: reads never wait, and replies wait in SendAll.
                    const int descriptor =
                        accept4(server->listenDescriptor_, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (descriptor < 0) {
                        const int error = errno;
                        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                            server->PauseAccepting(epoll, error);
                        // Every waiting connection taken: a shortage, if there was one, is over.
                        if (error == EAGAIN || error == EWOULDBLOCK) server->acceptPauseMs_ = 0;
                        break;
                    }
                    auto* job = new HTTPJob;
                    job->id = ++server->jobCounter_;
                    job->descriptor = descriptor;
                    job->server = server;
                    job->peer = peer;
                    job->lastActivity = Vexmoor::Time::GetMilliseconds();
                    ++server->activeJobs_;
                    // The request has mostly arrived by the time its connection is taken: read it
                    // at once, and watch the connection only when more is to come.
                    const ReadState state = server->ReadSome(job);
                    if (state == ReadState::Complete) {
                        server->HandOff(job);
                        continue;
                    }
                    if (state == ReadState::Drop) {
                        server->Refuse(job, job->earlyStatus);
                        continue;
                    }
                    epoll_event add{};
                    add.events = EPOLLIN | EPOLLRDHUP;
                    add.data.ptr = job;
                    if (epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &add) != 0) {
                        server->Finish(job);
                        continue;
                    }
                    reading.insert(job);
                }
                continue;
            }
            auto* job = static_cast<HTTPJob*>(tag);
            const ReadState state = server->ReadSome(job);
            if (state == ReadState::More) continue;
            epoll_ctl(epoll, EPOLL_CTL_DEL, job->descriptor, nullptr);
            reading.erase(job);
            if (state == ReadState::Complete)
                server->HandOff(job);
            else
                server->Refuse(job, job->earlyStatus);
        }
        // Connections silent for longer than the receive time-out are closed without a reply.
        const uint32_t now = Vexmoor::Time::GetMilliseconds();
        if (now - lastSweep >= 250) {
            lastSweep = now;
            for (auto it = reading.begin(); it != reading.end();) {
                HTTPJob* job = *it;
                if (now - job->lastActivity < server->limits_.receiveTimeoutMs) {
                    ++it;
                    continue;
                }
                epoll_ctl(epoll, EPOLL_CTL_DEL, job->descriptor, nullptr);
                it = reading.erase(it);
                server->Finish(job);
            }
        }
    }
    for (HTTPJob* job : reading) server->Finish(job);
    close(epoll);
    // Complete requests still waiting for a worker are dropped; running ones finish.
    std::deque<HTTPJob*> dropped;
    {
        std::lock_guard<std::mutex> lock(server->queueMutex_);
        dropped.swap(server->queue_);
    }
    for (HTTPJob* job : dropped) server->Finish(job);
    while (server->activeJobs_.load() != 0) Pause(25);
    return 0;
}

HttpServer::ReadState HttpServer::ReadSome(HTTPJob* job) {
    char buffer[kReceiveBuffer];
    for (;;) {
        const size_t want = job->headDone
                                ? std::min(sizeof buffer, size_t(job->head.contentLength) - job->body.size())
                                : sizeof buffer;
        if (job->headDone && want == 0) return ReadState::Complete;
        const ssize_t n = recv(job->descriptor, buffer, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadState::More;
        if (n <= 0) return ReadState::Drop;  // error, or the peer closed first
        job->lastActivity = Vexmoor::Time::GetMilliseconds();
        if (job->headDone) {
            job->body.append(buffer, size_t(n));
            continue;
        }
        const size_t searchFrom = job->text.size() >= 3 ? job->text.size() - 3 : 0;
        job->text.append(buffer, size_t(n));
        if (!Charge(job, job->text.size())) {
            job->earlyStatus = 503;
            return ReadState::Drop;
        }
        const size_t marker = job->text.find("\r\n\r\n", searchFrom);
        if (marker == std::string::npos) {
            if (job->text.size() > limits_.maxHeadBytes) {
                job->earlyStatus = 413;
                return ReadState::Drop;
            }
            continue;
        }
        if (marker > limits_.maxHeadBytes) {
            job->earlyStatus = 413;
            return ReadState::Drop;
        }
        if (!ParseRequestHead(job->text.substr(0, marker), &job->head)) {
            if (job->head.methodNotAllowed) job->earlyStatus = 405;
            return ReadState::Drop;
        }
        job->headDone = true;
        // Who may send a body is decided before any of it is read.
        const int32_t verdict = headGate_ != nullptr ? headGate_(*job) : kHeadServe;
        if (verdict == kHeadClose) return ReadState::Drop;
        if (verdict == kHeadServeWithoutBody) {
            job->head.contentLength = 0;
            Charge(job, marker);
            return ReadState::Complete;
        }
        if (verdict != kHeadServe) {
            job->earlyStatus = verdict;
            return ReadState::Drop;
        }
        const int32_t length = job->head.contentLength;
        const int method = job->head.method;
        if (length < 0 && (method == kHttpPost || method == kHttpPut)) {
            job->earlyStatus = 411;
            return ReadState::Drop;
        }
        if (length <= 0) {
            // No body is read; bytes after the head are ignored.
            job->head.contentLength = 0;
            Charge(job, marker);
            return ReadState::Complete;
        }
        if (size_t(length) > limits_.maxBodyBytes) {
            job->earlyStatus = 413;
            return ReadState::Drop;
        }
        // The whole declared body is taken from the budget before a byte of it is held.
        if (!Charge(job, std::max(job->text.size(), marker + size_t(length)))) {
            job->earlyStatus = 503;
            return ReadState::Drop;
        }
        job->body = job->text.substr(marker + 4);
        if (job->body.size() >= size_t(length)) {
            job->body.resize(size_t(length));
            return ReadState::Complete;
        }
        job->text.clear();
        job->text.shrink_to_fit();
    }
}

void HttpServer::Refuse(HTTPJob* job, int32_t status) {
    if (status != 0) {
        SendAll(job->descriptor, MakeStatusLine(status) + "\r\n");
    }
    Finish(job);
}

void HttpServer::HandOff(HTTPJob* job) {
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
        Refuse(job, 503);
        return;
    }
    for (int attempt = 0; attempt < 101; ++attempt) {
        if (Vexmoor::Thread::RunOnPoolDetached(pool_, WorkerEntry, job, 0, 0)) return;
        Pause(1);
    }
    // No worker could be started: busy workers will take the queue; without any, it is refused.
    std::deque<HTTPJob*> refused;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (--busyWorkers_ > 0) {
            queue_.push_back(job);
            return;
        }
        refused.swap(queue_);
    }
    refused.push_front(job);
    for (HTTPJob* waiting : refused) Refuse(waiting, 408);
}

intptr_t HttpServer::WorkerEntry(void* parameter) {
    // The worker serves the request it was started for, then those that queued meanwhile.
    HTTPJob* job = static_cast<HTTPJob*>(parameter);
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

void HttpServer::Finish(HTTPJob* job) {
    close(job->descriptor);
    held_ -= job->charged;
    delete job;
    --activeJobs_;
    // A descriptor is free again: an accept thread waiting for one goes on at once.
    if (starved_.load()) {
        const uint64_t one = 1;
        ssize_t written = write(freedEvent_, &one, sizeof one);
        (void)written;
    }
}

bool HttpServer::Charge(HTTPJob* job, size_t bytes) {
    if (bytes <= job->charged) {
        held_ -= job->charged - bytes;
        job->charged = bytes;
        return true;
    }
    const size_t more = bytes - job->charged;
    size_t now = held_.load();
    do {
        if (now + more > limits_.maxHeldBytes) return false;
    } while (!held_.compare_exchange_weak(now, now + more));
    job->charged = bytes;
    return true;
}

void HttpServer::PauseAccepting(int epoll, int error) {
    epoll_event event{};
    event.events = 0;
    event.data.ptr = nullptr;
    epoll_ctl(epoll, EPOLL_CTL_MOD, listenDescriptor_, &event);
    // Once per shortage: the pauses that follow while it lasts are not logged again.
    if (acceptPauseMs_ == 0)
        LogOut(kAgentErrorsLog,
               "Agent HTTP accept: no descriptor for a new connection (errno %d); accepting again as soon as "
               "one is free.\n",
               error);
    acceptPauseMs_ = acceptPauseMs_ == 0 ? limits_.firstAcceptPauseMs
                                         : std::min(acceptPauseMs_ * 2, limits_.lastAcceptPauseMs);
    resumeAt_ = Vexmoor::Time::GetMilliseconds() + acceptPauseMs_;
    starved_ = true;
}

void HttpServer::ResumeAccepting(int epoll) {
    starved_ = false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    epoll_ctl(epoll, EPOLL_CTL_MOD, listenDescriptor_, &event);
}

void HttpServer::Serve(HTTPJob* job) {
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
    uint32_t waited = 0;
    while (sent < data.size()) {
        const ssize_t n = send(descriptor, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client reads slowly: wait for room, within one time-out for the whole reply.
            if (waited >= uint32_t(kSendTimeoutMs)) return;
            pollfd writable{descriptor, POLLOUT, 0};
            const uint32_t start = Vexmoor::Time::GetMilliseconds();
            const int ready = poll(&writable, 1, kSendTimeoutMs - int(waited));
            waited += Vexmoor::Time::GetMilliseconds() - start;
            if (ready < 0 && errno != EINTR) return;
            continue;
        }
        if (n <= 0) return;
        sent += size_t(n);
    }
}

}  // namespace Agent
