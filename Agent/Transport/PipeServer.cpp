#include "Agent/Transport/PipeServer.h"

#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Agent/Auth/AuthorisationGate.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Util/Identity.h"
#include "System/NamedPipe/NamedPipe.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

std::mutex g_gateLock;
PipeRequestGate g_gate;

// The field that starts at `start` and runs to the next NUL; *next is past that NUL, or the end.
std::string Field(const std::string& message, size_t start, size_t* next) {
    if (start >= message.size()) {
        *next = message.size();
        return {};
    }
    const size_t end = message.find('\0', start);
    if (end == std::string::npos) {
        *next = message.size();
        return message.substr(start);
    }
    *next = end + 1;
    return message.substr(start, end - start);
}

// The header lines without any "pid" line, then "pid:<id>" from the socket's credentials.
std::string WithPeerPid(const std::string& headerText, pid_t peerPid) {
    std::string out;
    size_t start = 0;
    while (start < headerText.size()) {
        size_t end = headerText.find('\n', start);
        end = end == std::string::npos ? headerText.size() : end + 1;
        const std::string line = headerText.substr(start, end - start);
        const size_t colon = line.find(':');
        std::string name = colon == std::string::npos ? line : line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
        if (strcasecmp(name.c_str(), "pid") != 0) {
            out += line;
            if (out.back() != '\n') out += '\n';
        }
        start = end;
    }
    if (peerPid > 0) out += "pid:" + std::to_string(peerPid) + "\n";
    return out;
}

// A client's replies wait in its own queue and go out as the socket takes them, from the one
// server thread: a client that does not read holds up no one else. Once its queue holds this
// much, its further requests stay unread until it takes replies.
constexpr size_t kMaxQueuedReplyBytes = 1 << 20;
// A client with replies waiting that takes none of them for this long is dropped.
constexpr uint32_t kReplyDeadlineMs = 30000;
// The longest wait of the loop, so that deadlines are looked at whatever the clock's pace.
constexpr int kLongestWaitMs = 1000;

struct PipeClient {
    int socket = -1;
    pid_t pid = -1;
    uid_t uid = uid_t(-1);
    uint8_t prefix[4] = {};
    uint32_t prefixHave = 0;
    uint32_t expected = 0;  // 0: a length prefix is next
    std::string message;
    std::string out;  // framed replies not yet sent, from outSent on
    size_t outSent = 0;
    uint32_t deadline = 0;  // when the waiting replies must have moved; meaningful while any wait
    uint32_t interest = 0;  // the epoll events asked for
    size_t Waiting() const { return out.size() - outSent; }
    ~PipeClient() {
        if (socket >= 0) close(socket);
    }
};

class PipeServer {
public:
    explicit PipeServer(const std::string& path) : dispatcher_(path) {}
    ~PipeServer() {
        clients_.clear();
        if (listening_ >= 0) close(listening_);
        if (events_ >= 0) close(events_);
        if (wake_ >= 0) close(wake_);
    }

    bool Open() {
        listening_ = Vexmoor::NamedPipe::ListenLocal(dispatcher_.GetName());
        if (listening_ < 0) {
            dispatcher_.Log("Error creating pipe (%s). Errno: %d\n", dispatcher_.GetName(), errno);
            return false;
        }
        events_ = epoll_create1(EPOLL_CLOEXEC);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (events_ < 0 || wake_ < 0 || !Watch(listening_, EPOLLIN) || !Watch(wake_, EPOLLIN)) {
            dispatcher_.Log("Error with pipe (%s) event (1). Errno: %d\n", dispatcher_.GetName(), errno);
            return false;
        }
        return true;
    }

    void Run() {
        epoll_event events[32];
        while (dispatcher_.IsRunning()) {
            const int n = epoll_wait(events_, events, 32, WaitLimit());
            if (n < 0) {
                if (errno == EINTR) continue;
                dispatcher_.Log("Error with pipe (%s) event (2). Errno: %d\n", dispatcher_.GetName(), errno);
                break;
            }
            bool stop = false;
            for (int i = 0; i < n && !stop; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wake_) {
                    stop = true;
                } else if (fd == listening_) {
                    Accept();
                } else {
                    OnClientEvent(fd, events[i].events);
                }
            }
            if (stop) break;
            DropLateClients();
        }
        close(listening_);
        listening_ = -1;
        unlink(dispatcher_.GetName());
    }

    void Stop() {
        dispatcher_.Stop();
        const uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // The counter cannot overflow with one write; nothing else can go wrong here.
        }
    }

private:
    bool Watch(int socket, uint32_t interest) {
        epoll_event event{};
        event.events = interest;
        event.data.fd = socket;
        return epoll_ctl(events_, EPOLL_CTL_ADD, socket, &event) == 0;
    }

    void Accept() {
        const int socket = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) return;
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            (credentials.uid != geteuid() && credentials.uid != 0)) {
            dispatcher_.Log("Refused pipe (%s) client of another user. Errno: %d\n", dispatcher_.GetName(),
                            EPERM);
            close(socket);
            return;
        }
        auto client = std::make_unique<PipeClient>();
        client->socket = socket;
        client->pid = credentials.pid;
        client->uid = credentials.uid;
        client->interest = EPOLLIN;
        if (!Watch(socket, client->interest)) {
            dispatcher_.Log("Error with pipe (%s) event (3). Errno: %d\n", dispatcher_.GetName(), errno);
            return;
        }
        clients_[socket] = std::move(client);
    }

    void Remove(int socket) {
        epoll_ctl(events_, EPOLL_CTL_DEL, socket, nullptr);
        clients_.erase(socket);
    }

    void OnClientEvent(int socket, uint32_t ready) {
        auto found = clients_.find(socket);
        if (found == clients_.end()) return;
        PipeClient& client = *found->second;
        if ((ready & (EPOLLOUT | EPOLLHUP | EPOLLERR)) && client.Waiting() > 0 && !Flush(client))
            return Remove(socket);
        if (ready & (EPOLLIN | EPOLLHUP | EPOLLERR)) Serve(client);
    }

    // >0 bytes, 0 nothing now, -1 the client is gone.
    static ssize_t ReadSome(int socket, void* data, size_t length) {
        for (;;) {
            const ssize_t n = read(socket, data, length);
            if (n > 0) return n;
            if (n == 0) return -1;
            if (errno == EINTR) continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
    }

    void Serve(PipeClient& client) {
        const int socket = client.socket;
        if (client.expected == 0) {
            const ssize_t n = ReadSome(socket, client.prefix + client.prefixHave, 4 - client.prefixHave);
            if (n < 0) return Remove(socket);
            client.prefixHave += uint32_t(n);
            if (client.prefixHave < 4) return;
            client.prefixHave = 0;
            uint32_t length;
            memcpy(&length, client.prefix, sizeof length);
            if (length == 0) return;
            if (length > Vexmoor::NamedPipe::GetMaxMessageLength()) {
                dispatcher_.Log("Pipe (%s) message too long: %u bytes. Errno: %d\n", dispatcher_.GetName(),
                                length, EMSGSIZE);
                return Remove(socket);
            }
            client.expected = length;
            client.message.clear();
            return;  // the payload follows on the next readiness
        }
        uint8_t piece[Vexmoor::NamedPipe::kChunkSize];
        const ssize_t n = ReadSome(socket, piece, std::min<uint32_t>(client.expected, sizeof piece));
        if (n < 0) return Remove(socket);
        if (n == 0) return;
        client.message.append(reinterpret_cast<const char*>(piece), size_t(n));
        client.expected -= uint32_t(n);
        if (client.expected != 0) return;
        std::string message;
        message.swap(client.message);
        const std::string reply = dispatcher_.Serve(message, client.pid, client.uid);
        Queue(client, reply);
    }

    void Queue(PipeClient& client, const std::string& reply) {
        const uint32_t length = uint32_t(reply.size());
        if (client.Waiting() == 0) client.deadline = Vexmoor::Time::GetMilliseconds() + kReplyDeadlineMs;
        client.out.append(reinterpret_cast<const char*>(&length), sizeof length);
        client.out += reply;
        if (!Flush(client)) Remove(client.socket);
    }

    // Sends what the socket takes now; false when the client is gone.
    bool Flush(PipeClient& client) {
        while (client.Waiting() > 0) {
            const ssize_t n = send(client.socket, client.out.data() + client.outSent, client.Waiting(),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                dispatcher_.Log("Error writing to pipe (%s). Errno: %d\n", dispatcher_.GetName(), errno);
                return false;
            }
            client.outSent += size_t(n);
            // A client that takes its replies, however slowly, keeps its time.
            client.deadline = Vexmoor::Time::GetMilliseconds() + kReplyDeadlineMs;
        }
        if (client.Waiting() == 0) {
            client.out.clear();
            client.outSent = 0;
        } else if (client.outSent > client.out.size() / 2) {
            client.out.erase(0, client.outSent);
            client.outSent = 0;
        }
        uint32_t interest = client.Waiting() < kMaxQueuedReplyBytes ? uint32_t(EPOLLIN) : 0u;
        if (client.Waiting() > 0) interest |= EPOLLOUT;
        if (interest != client.interest) {
            epoll_event event{};
            event.events = interest;
            event.data.fd = client.socket;
            if (epoll_ctl(events_, EPOLL_CTL_MOD, client.socket, &event) != 0) return false;
            client.interest = interest;
        }
        return true;
    }

    int WaitLimit() const {
        const uint32_t now = Vexmoor::Time::GetMilliseconds();
        int limit = -1;
        for (const auto& [socket, client] : clients_) {
            if (client->Waiting() == 0) continue;
            const int32_t left = int32_t(client->deadline - now);
            const int wait = std::clamp<int32_t>(left, 0, kLongestWaitMs);
            if (limit < 0 || wait < limit) limit = wait;
        }
        return limit;
    }

    void DropLateClients() {
        const uint32_t now = Vexmoor::Time::GetMilliseconds();
        std::vector<int> late;
        for (const auto& [socket, client] : clients_)
            if (client->Waiting() > 0 && int32_t(now - client->deadline) >= 0) late.push_back(socket);
        for (int socket : late) {
            dispatcher_.Log("Pipe (%s) client took no reply for %u ms; dropped. Errno: %d\n",
                            dispatcher_.GetName(), kReplyDeadlineMs, ETIMEDOUT);
            Remove(socket);
        }
    }

    NamedPipe::Dispatcher dispatcher_;
    int listening_ = -1;
    int events_ = -1;
    int wake_ = -1;
    std::map<int, std::unique_ptr<PipeClient>> clients_;
};

std::mutex g_serverLock;
PipeServer* g_server = nullptr;
Vexmoor::Thread::ThreadRecord* g_thread = nullptr;

intptr_t ServerEntry(void* parameter) {
    static_cast<PipeServer*>(parameter)->Run();
    return 0;
}

}  // namespace

const char* GetPipeName(std::string* out, bool administrator) {
    *out = GetAgentRootFolder() + GetAgentBundleName() + ".pipe";
    if (administrator) *out += ".admin";
    return out->c_str();
}

int32_t PipeVerbCode(const std::string& verb) {
    static const struct {
        const char* text;
        int32_t code;
    } kVerbs[] = {{"GET", kVerbGet},
                  {"DELETE", kVerbDelete},
                  {"PUT", kVerbPut},
                  {"POST", kVerbPost},
                  {"PATCH", kVerbPatch}};
    for (const auto& entry : kVerbs) {
        if (strcasecmp(verb.c_str(), entry.text) == 0) return entry.code;
    }
    return 0;
}

void SetPipeRequestGate(PipeRequestGate gate) {
    std::lock_guard<std::mutex> lock(g_gateLock);
    g_gate = std::move(gate);
}

namespace NamedPipe {

namespace {

// A pipe request goes to the resource dispatch like one of the HTTP interface.
void ForwardPipeRequest(const ResourceRequest& request, ResourceResponse& response) {
    DispatchRequest(request, response);
    // A verb the tree does not know leaves no status; the client must not read it as success.
    if (response.status == 0) response.status = 405;
}

}  // namespace

std::string Dispatcher::Serve(const std::string& message, pid_t peerPid, uid_t peerUid) {
    size_t next = 0;
    const std::string verb = Field(message, 0, &next);
    ResourceRequest request;
    request.verb = PipeVerbCode(verb);
    request.path = Field(message, next, &next);
    request.headerText = WithPeerPid(Field(message, next, &next), peerPid);
    request.body = Field(message, next, &next);
    ResourceResponse response;
    response.headerText = "mimetype: JSON";
    PipeRequestGate gate;
    {
        std::lock_guard<std::mutex> lock(g_gateLock);
        gate = g_gate;
    }
    bool allowed;
    if (gate) {
        allowed = gate(request.verb, request.path, request.headerText, request.token);
    } else {
        ClientConnection connection;
        connection.hasCredentials = peerPid > 0;
        connection.credentialPid = peerPid;
        connection.credentialUid = peerUid;
        allowed =
            CheckRequestToken(request.verb, request.path, &connection, request.headerText, request.token);
    }
    if (allowed) {
        ForwardPipeRequest(request, response);
    } else {
        TrackerReporter::ReportStage(7, 0);
        response.status = 401;
        response.body.clear();
    }
    std::string reply(reinterpret_cast<const char*>(&response.status), sizeof response.status);
    if (!response.body.empty()) {
        reply += response.body;
        reply += '\0';
    }
    return reply;
}

void Dispatcher::OnData(const uint8_t* bytes, uint32_t length, bool last) {
    receive_.append(reinterpret_cast<const char*>(bytes), length);
    if (!last) return;
    std::string reply = Serve(receive_, -1, uid_t(-1));
    receive_.clear();
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        replies_.push_back(std::move(reply));
    }
    queued_.notify_one();
}

void Dispatcher::GetRequest(std::string* message) {
    std::unique_lock<std::mutex> lock(queueLock_);
    queued_.wait(lock, [&] { return !replies_.empty(); });
    *message = std::move(replies_.front());
    replies_.pop_front();
}

void Dispatcher::Log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogV(kAgentErrorsLog, 0, format, arguments);
    va_end(arguments);
}

}  // namespace NamedPipe

bool StartPipeServerAt(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_serverLock);
    if (g_server) return true;
    auto server = std::make_unique<PipeServer>(path);
    if (!server->Open()) return false;
    if (!Vexmoor::Thread::Create(ServerEntry, server.get(), &g_thread, "NamedPipe Server Thread", 0, 0)) {
        g_thread = nullptr;
        return false;
    }
    g_server = server.release();
    return true;
}

bool StartPipeServer(bool administrator) {
    std::string name;
    GetPipeName(&name, administrator);
    return StartPipeServerAt(name);
}

void StopPipeServer() {
    PipeServer* server;
    Vexmoor::Thread::ThreadRecord* thread;
    {
        std::lock_guard<std::mutex> lock(g_serverLock);
        server = g_server;
        thread = g_thread;
        g_server = nullptr;
        g_thread = nullptr;
    }
    if (!server) return;
    server->Stop();
    Vexmoor::Thread::Join(thread);
    Vexmoor::Thread::ReleaseThread(thread);
    delete server;
}

}  // namespace Agent
