// Client and server loops of named pipes.
#include "System/NamedPipe/NamedPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "System/Thread/Thread.h"

namespace Vexmoor::NamedPipe {
namespace {

std::atomic<uint32_t> maxMessageLength{kDefaultMaxMessageLength};

// How long a reply write may wait for a client that does not read.
constexpr int kWriteTimeoutMilliseconds = 30000;

// Bytes taken from a socket by one read: large messages cost a system call per 256 KiB rather than
// per piece; the dispatcher still gets them in pieces of at most kChunkSize.
constexpr size_t kReadSize = 256 * 1024;

struct ClientConnection {
    int socket = -1;
    uint32_t expected = 0;  // bytes still to come of the current message; 0: a length is next
    uint8_t prefix[4] = {};
    uint32_t prefixHave = 0;

    ~ClientConnection() {
        if (socket >= 0) close(socket);
    }
};

bool MakeAddress(const char* path, sockaddr_un* address, socklen_t* length) {
    const size_t n = path ? strlen(path) : 0;
    if (n == 0 || n > kMaxPathLength) {
        errno = ENAMETOOLONG;
        return false;
    }
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, path, n);
    *length = static_cast<socklen_t>(n + 2);
    return true;
}

// Waits until the socket takes more data; false when it stays full past the time-out.
bool AwaitWritable(int socket) {
    pollfd p{socket, POLLOUT, 0};
    for (;;) {
        const int r = poll(&p, 1, kWriteTimeoutMilliseconds);
        if (r > 0) return true;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = ETIMEDOUT;
        return false;
    }
}

// A socket at the path that nobody listens on any more.
bool IsStaleSocket(const char* path) {
    sockaddr_un address;
    socklen_t length;
    if (!MakeAddress(path, &address, &length)) return false;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool refused =
        connect(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno == ECONNREFUSED;
    close(probe);
    return refused;
}

bool PeerIsTrusted(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == geteuid() || credentials.uid == 0;
}

intptr_t ClientEntry(void* parameter) {
    return RunClient(static_cast<Dispatcher*>(parameter));
}
intptr_t ServerEntry(void* parameter) {
    return RunServer(static_cast<Dispatcher*>(parameter));
}

class Server {
public:
    explicit Server(Dispatcher* dispatcher) : dispatcher_(dispatcher), name_(dispatcher->GetName()) {}
    ~Server() {
        clients_.clear();
        if (events_ >= 0) close(events_);
        if (listening_ >= 0) close(listening_);
    }

    int Run() {
        listening_ = ListenLocal(name_.c_str());
        if (listening_ < 0) {
            dispatcher_->Log("Error creating pipe (%s). Errno: %d\n", name_.c_str(), errno);
            return -1;
        }
        events_ = epoll_create1(EPOLL_CLOEXEC);
        if (events_ < 0 || !Watch(listening_)) {
            dispatcher_->Log("Error with pipe (%s) event (1). Errno: %d\n", name_.c_str(), errno);
            return -1;
        }
        while (dispatcher_->IsRunning()) {
            epoll_event event{};
            const int n = epoll_wait(events_, &event, 1, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                dispatcher_->Log("Error with pipe (%s) event (2). Errno: %d\n", name_.c_str(), errno);
                return -1;
            }
            if (n == 0) continue;
            if (event.data.fd == listening_) {
                if (!AcceptClient()) return -1;
            } else {
                ServeClient(event.data.fd);
            }
        }
        close(listening_);
        listening_ = -1;
        unlink(name_.c_str());
        return 0;
    }

private:
    bool Watch(int socket) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = socket;
        return epoll_ctl(events_, EPOLL_CTL_ADD, socket, &event) == 0;
    }

    bool AcceptClient() {
        const int socket = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) return true;  // a failed accept is ignored
        if (!PeerIsTrusted(socket)) {
            dispatcher_->Log("Refused pipe (%s) client of another user. Errno: %d\n", name_.c_str(), EPERM);
            close(socket);
            return true;
        }
        auto client = std::make_unique<ClientConnection>();
        client->socket = socket;
        if (!Watch(socket)) {
            dispatcher_->Log("Error with pipe (%s) event (3). Errno: %d\n", name_.c_str(), errno);
            return false;
        }
        clients_.push_back(std::move(client));
        return true;
    }

    void Remove(int socket) {
        epoll_ctl(events_, EPOLL_CTL_DEL, socket, nullptr);
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            if ((*it)->socket == socket) {
                clients_.erase(it);
                return;
            }
        }
    }

    // Result of one read: >0 bytes, 0 nothing now (wait for the next event), -1 the client is gone.
    static ssize_t ReadSome(int socket, uint8_t* data, size_t length) {
        for (;;) {
            const ssize_t n = read(socket, data, length);
            if (n > 0) return n;
            if (n == 0) return -1;
            if (errno == EINTR) continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
    }

    // One read per event, as much as the socket holds (up to kReadSize): it may end inside a
    // length prefix or a message, or hold several messages; each is handed on in pieces and
    // answered before the next is looked at.
    void ServeClient(int socket) {
        ClientConnection* client = nullptr;
        for (auto& c : clients_) {
            if (c->socket == socket) client = c.get();
        }
        if (!client) return;
        const ssize_t n = ReadSome(socket, readBuffer_.get(), kReadSize);
        if (n < 0) return Remove(socket);
        const uint8_t* at = readBuffer_.get();
        const uint8_t* const end = at + n;
        while (at < end) {
            if (client->expected == 0) {
                const uint32_t take =
                    std::min<uint32_t>(4 - client->prefixHave, static_cast<uint32_t>(end - at));
                memcpy(client->prefix + client->prefixHave, at, take);
                at += take;
                client->prefixHave += take;
                if (client->prefixHave < 4) return;
                client->prefixHave = 0;
                uint32_t length;
                memcpy(&length, client->prefix, sizeof length);
                if (length == 0) continue;  // an empty message asks for nothing
                if (length > GetMaxMessageLength()) {
                    dispatcher_->Log("Pipe (%s) message too long: %u bytes. Errno: %d\n", name_.c_str(),
                                     length, EMSGSIZE);
                    return Remove(socket);
                }
                client->expected = length;
                continue;
            }
            const uint32_t piece = std::min({client->expected, kChunkSize, static_cast<uint32_t>(end - at)});
            client->expected -= piece;
            const bool complete = client->expected == 0;
            dispatcher_->OnData(at, piece, complete);
            at += piece;
            if (!complete) continue;
            // One reply string for the server's life: its storage is reused, and a dispatcher
            // that swaps its own buffer with it gets that storage back for the next message.
            reply_.clear();
            dispatcher_->GetRequest(&reply_);
            if (!WriteMessage(socket, reply_)) {
                dispatcher_->Log("Error writing to pipe (%s). Errno: %d\n", name_.c_str(), errno);
            }
        }
    }

    Dispatcher* dispatcher_;
    std::string name_;
    int listening_ = -1;
    int events_ = -1;
    std::vector<std::unique_ptr<ClientConnection>> clients_;
    std::unique_ptr<uint8_t[]> readBuffer_{new uint8_t[kReadSize]};
    std::string reply_;
};

}  // namespace

// The length prefix and the payload go out with one gathering write; what a short write leaves is
// sent after it.
bool WriteMessage(int socket, const std::string& message) {
    if (message.size() > UINT32_MAX) {
        errno = EMSGSIZE;
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(message.size());
    iovec pieces[2] = {{const_cast<uint32_t*>(&length), sizeof length},
                       {const_cast<char*>(message.data()), message.size()}};
    size_t first = 0;
    while (first < 2) {
        msghdr header{};
        header.msg_iov = pieces + first;
        header.msg_iovlen = 2 - first;
        const ssize_t n = sendmsg(socket, &header, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && AwaitWritable(socket)) continue;
            return false;
        }
        size_t sent = static_cast<size_t>(n);
        while (first < 2 && sent >= pieces[first].iov_len) {
            sent -= pieces[first].iov_len;
            ++first;
        }
        if (first < 2) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + sent;
            pieces[first].iov_len -= sent;
        }
    }
    return true;
}

void SetMaxMessageLength(uint32_t bytes) {
    maxMessageLength = bytes;
}
uint32_t GetMaxMessageLength() {
    return maxMessageLength.load();
}

int ListenLocal(const char* path) {
    sockaddr_un address;
    socklen_t length;
    if (!MakeAddress(path, &address, &length)) return -1;
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;  // never remove what is not a socket
            return -1;
        }
        if (!IsStaleSocket(path)) {
            errno = EADDRINUSE;
            return -1;
        }
        unlink(path);
    }
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) return -1;
    // Nobody can connect before listen(), so tightening the mode here leaves no gap.
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), length) != 0 || chmod(path, 0600) != 0 ||
        listen(listening, 5) != 0) {
        const int error = errno;
        close(listening);
        errno = error;
        return -1;
    }
    return listening;
}

int RunClient(Dispatcher* dispatcher) {
    const char* name = dispatcher->GetName();
    const int pipe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (pipe < 0) {
        dispatcher->Log("Error creating domain socket for pipe (%s). Errno: %d\n", name, errno);
        return -1;
    }
    sockaddr_un address;
    socklen_t length;
    if (!MakeAddress(name, &address, &length) ||
        connect(pipe, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        dispatcher->Log("Error connecting pipe (%s). Errno: %d\n", name, errno);
        close(pipe);
        return -1;
    }
    auto fail = [&](const char* format) {
        dispatcher->Log(format, name, errno);
        close(pipe);
        return -1;
    };
    // A dispatcher that bounds its waits gets a socket that never blocks: a silent Agent then
    // holds the exchange only until the dispatcher stops it.
    const int32_t wait = dispatcher->GetWaitMilliseconds();
    if (wait >= 0 && fcntl(pipe, F_SETFL, fcntl(pipe, F_GETFL) | O_NONBLOCK) != 0)
        return fail("Error setting up pipe (%s). Errno: %d\n");
    // Replies are read as far as the socket holds (a length and a small reply come in one read)
    // and handed on in full pieces, the last one of a reply possibly shorter; bytes not handed on
    // yet stay between `begin` and `end`, moved to the front before the next read.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReadSize]);
    size_t begin = 0;
    size_t end = 0;
    auto readMore = [&]() {
        memmove(buffer.get(), buffer.get() + begin, end - begin);
        end -= begin;
        begin = 0;
        for (;;) {
            const ssize_t n = read(pipe, buffer.get() + end, kReadSize - end);
            if (n > 0) {
                end += static_cast<size_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{pipe, POLLIN, 0};
                if (poll(&p, 1, wait) >= 0 || errno == EINTR) {
                    if (dispatcher->IsRunning()) continue;
                    errno = ETIMEDOUT;
                }
                return false;
            }
            if (n == 0) errno = 0;
            return false;
        }
    };
    std::string request;
    for (;;) {
        if (!dispatcher->IsRunning()) {
            close(pipe);
            return 0;
        }
        request.clear();  // its storage serves every request of the connection
        dispatcher->GetRequest(&request);
        if (!WriteMessage(pipe, request)) return fail("Error writing to pipe (%s). Errno: %d\n");
        while (end - begin < 4) {
            if (!readMore()) return fail("Pipe (%s) disconnected. Errno: %d\n");
        }
        uint32_t remaining;
        memcpy(&remaining, buffer.get() + begin, sizeof remaining);
        begin += sizeof remaining;
        if (remaining > GetMaxMessageLength()) {
            errno = EMSGSIZE;
            return fail("Pipe (%s) reply too long. Errno: %d\n");
        }
        // An empty reply is still the reply to this request: it reaches the dispatcher as one
        // empty last piece, so a dispatcher with no further request is not asked for one.
        if (remaining == 0) dispatcher->OnData(buffer.get() + begin, 0, true);
        while (remaining > 0) {
            const size_t available = end - begin;
            if (available < kChunkSize && available < remaining) {
                if (!readMore()) return fail("Pipe (%s) disconnected. Errno: %d\n");
                continue;
            }
            const uint32_t piece =
                static_cast<uint32_t>(std::min<size_t>({available, kChunkSize, remaining}));
            remaining -= piece;
            dispatcher->OnData(buffer.get() + begin, piece, remaining == 0);
            begin += piece;
        }
    }
}

int RunServer(Dispatcher* dispatcher) {
    Server server(dispatcher);
    return server.Run();
}

bool StartClientThread(Dispatcher* dispatcher) {
    return Thread::CreateDetached(ClientEntry, dispatcher, "NamedPipe Client Thread");
}

bool StartServerThread(Dispatcher* dispatcher) {
    return Thread::CreateDetached(ServerEntry, dispatcher, "NamedPipe Server Thread");
}

bool StartServerThread(Dispatcher* dispatcher, Thread::ThreadRecord** outRecord) {
    return Thread::Create(ServerEntry, dispatcher, outRecord, "NamedPipe Server Thread", 0, 0);
}

}  // namespace Vexmoor::NamedPipe
