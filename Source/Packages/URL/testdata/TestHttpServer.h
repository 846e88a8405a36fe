// A scripted HTTP/1.1 server for tests, on 127.0.0.1 and a port the kernel
// picks. Each path answers with a scripted reply (status, headers, body,
// delays, a slow body, Range honoured or ignored, redirects, raw bytes); every
// request is captured. One connection per request ("Connection: close").
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Vexmoor::URL::TestSupport {

struct CapturedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First header of that name (letter case ignored); empty when absent.
    std::string Header(const std::string& name) const {
        for (const auto& [key, value] : headers)
            if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
        return {};
    }
    bool HasHeader(const std::string& name) const {
        for (const auto& header : headers)
            if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
        return false;
    }
};

// Answer reads these fields in a fixed order: delayMs first, then raw, which bypasses all the
// others, then the status and Range handling, then the head, and last the body under dropAfter and
// slowChunk.
struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;              // before anything is sent
    size_t slowChunk = 0;         // > 0: body sent in chunks of this size ...
    int slowChunkDelayMs = 0;     // ... with this pause before each
    bool ignoreRange = false;     // answer 200 with the whole body even to a Range request
    bool omitLength = false;      // no Content-Length; the end of the connection ends the body
    // Counted on the body left after a Range cut. Content-Length still announces that whole body,
    // so the client sees a transfer that breaks off: a 10-byte body with 7 here announces 10 and
    // sends 7.
    size_t dropAfter = SIZE_MAX;  // close the connection after this many body bytes
    std::string raw;              // when set, sent as the whole answer

    static Reply Text(std::string body, int status = 200) {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    static Reply Redirect(const std::string& location, int status = 302) {
        Reply reply;
        reply.status = status;
        reply.headers.emplace_back("Location", location);
        return reply;
    }
};

// One thread accepts, and each connection gets a worker thread that reads a request, records it,
// picks the handler and answers. The test's own thread scripts routes and reads captures
// meanwhile, so they share state under lock_. Handlers run on worker threads, possibly several at
// once, and may run until Stop has joined them: whatever a handler refers to must live that long.
class TestHttpServer {
public:
    using Handler = std::function<Reply(const CapturedRequest&)>;

    // Listens on a loopback port the kernel picks, or on the one given.
    TestHttpServer() : TestHttpServer(0) {}
    explicit TestHttpServer(uint16_t port) {
        // Close-on-exec, as every socket here: a program the test starts must not hold the port.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Lets a test bind a given port again while connections of an earlier server on it are
        // still in TIME_WAIT.
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0) {
            std::perror("TestHttpServer");
            std::abort();
        }
        // With port 0 the number is known only after bind, so it is read back from the socket.
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because the loop uses the listener and the lock at once. The socket
        // already listens, so a client may connect as soon as the constructor returns.
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~TestHttpServer() { Stop(); }

    // Ends every connection and joins every thread. A later call, such as the destructor's after
    // an explicit Stop, finds stopping_ set and returns.
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
            stopping_ = true;
            // Wakes workers blocked in recv or send. The descriptors are not closed here: each
            // worker closes its own at the end of Serve.
            for (int fd : open_) shutdown(fd, SHUT_RDWR);
        }
        wake_.notify_all();
        // Wakes the acceptor out of a blocked accept4, which close alone would not do on Linux.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        // Joined before the workers are collected, so that no new worker can be added to the list
        // afterwards.
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> guard(lock_);
            workers.swap(workers_);
        }
        // Joined without the lock, since each worker takes it to remove its socket from open_;
        // holding it here would deadlock.
        for (auto& worker : workers) worker.join();
    }

    uint16_t Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return Base() + path; }

    // Scripts the answer to one path (path without the query).
    void On(const std::string& path, Reply reply) {
        std::lock_guard<std::mutex> guard(lock_);
        // Replaces any earlier script for the path. The handler keeps its own copy of the reply
        // and hands out a fresh copy for each request.
        routes_[path] = [reply](const CapturedRequest&) { return reply; };
    }
    void On(const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> guard(lock_);
        routes_[path] = std::move(handler);
    }
    // Scripts the answer to every path without an answer of its own (else 404).
    void OnAnyOther(Reply reply) { On(kAnyOther, std::move(reply)); }

    // Returns a copy, because workers may append to the list as soon as the lock is released.
    std::vector<CapturedRequest> Requests() const {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    size_t RequestCount() const {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_.size();
    }
    CapturedRequest LastRequest() const {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_.empty() ? CapturedRequest{} : requests_.back();
    }
    // Waits (real time, generous) until at least n requests were captured.
    bool WaitForRequests(size_t n, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> guard(lock_);
        return arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [&] { return requests_.size() >= n; });
    }

private:
    void AcceptLoop() {
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard<std::mutex> guard(lock_);
            // A connection accepted while Stop was running missed the shutdown of the open
            // sockets, so it is dropped here instead of getting a worker that nobody would wake.
            if (stopping_) {
                close(fd);
                return;
            }
            open_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Sleeps on the server's own clock; false when the server stops meanwhile.
    bool Pause(int ms) {
        if (ms <= 0) return true;
        std::unique_lock<std::mutex> guard(lock_);
        // wait_for returns the predicate's value: true means the server is stopping, false that
        // the full time has passed.
        return !wake_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopping_; });
    }

    static bool SendAll(int fd, const char* data, size_t length) {
        while (length > 0) {
            // MSG_NOSIGNAL turns a write to a connection the client has closed into an error
            // return; a SIGPIPE would end the whole test process. send may take only part of the
            // data, hence the loop.
            const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            length -= size_t(sent);
        }
        return true;
    }

    // False when the connection ends before the headers or the announced body are complete; Serve
    // then neither captures nor answers the request.
    static bool ReadRequest(int fd, CapturedRequest* request) {
        std::string data;
        char buffer[4096];
        size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            data.append(buffer, size_t(got));
        }
        size_t lineEnd = data.find("\r\n");
        const std::string first = data.substr(0, lineEnd);
        const size_t space1 = first.find(' ');
        const size_t space2 = first.find(' ', space1 + 1);
        request->method = first.substr(0, space1);
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the target is the 4 characters
        // from 4: "/a?b".
        request->target = first.substr(space1 + 1, space2 - space1 - 1);
        size_t position = lineEnd + 2;
        // headerEnd is the line break that closes the last header, so each search below finds one.
        // Without headers, position starts beyond it and the loop is skipped.
        while (position < headerEnd) {
            lineEnd = data.find("\r\n", position);
            const std::string line = data.substr(position, lineEnd - position);
            const size_t colon = line.find(':');
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request->headers.emplace_back(line.substr(0, colon), value);
            position = lineEnd + 2;
        }
        // An absent header reads as an empty string, which converts to 0: no body is waited for.
        const size_t length = size_t(std::strtoull(request->Header("Content-Length").c_str(), nullptr, 10));
        // The reads above may already have taken in part of the body, or all of it.
        request->body = data.substr(headerEnd + 4);
        while (request->body.size() < length) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            request->body.append(buffer, size_t(got));
        }
        return true;
    }

    // Sets first and last, both inclusive, and cuts an end beyond the body: "bytes=4-99" of 10
    // bytes gives 4 and 9. A start at or past the size fails, so an empty body satisfies no range
    // and size - 1 cannot wrap.
    static bool ParseRange(const std::string& text, size_t size, size_t* first, size_t* last) {
        unsigned long long a = 0, b = 0;
        if (std::sscanf(text.c_str(), "bytes=%llu-%llu", &a, &b) == 2) {
            if (a > b || a >= size) return false;
            *first = size_t(a);
            *last = std::min<size_t>(size_t(b), size - 1);
            return true;
        }
        if (std::sscanf(text.c_str(), "bytes=%llu-", &a) == 1 && a < size) {
            *first = size_t(a);
            *last = size - 1;
            return true;
        }
        return false;
    }

    void Serve(int fd) {
        CapturedRequest request;
        if (ReadRequest(fd, &request)) {
            Handler handler;
            {
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(request);
                // Without a '?' find gives npos, and substr then keeps the whole target.
                const std::string path = request.target.substr(0, request.target.find('?'));
                auto found = routes_.find(path);
                if (found == routes_.end()) found = routes_.find(kAnyOther);
                if (found != routes_.end()) handler = found->second;
            }
            arrived_.notify_all();
            // Run on the copied handler with the lock released, so a handler may call On or
            // Requests itself, and a slow one does not hold up other connections.
            Reply reply = handler ? handler(request) : Reply::Text("not found", 404);
            Answer(fd, request, reply);
        }
        // Tells the client that the answer is over while the reading side stays open. Closing with
        // unread input could reset the connection and cost the client the tail of the answer. The
        // loop below ends when the client closes or Stop shuts the socket down.
        shutdown(fd, SHUT_WR);
        // Let the client read everything before the socket goes.
        char sink[256];
        while (recv(fd, sink, sizeof sink, 0) > 0) {
        }
        // Removal and close share one lock hold: once closed, the number may be reused for a new
        // connection, and a stale entry would make Stop shut down the wrong socket.
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (*it == fd) {
                open_.erase(it);
                break;
            }
        close(fd);
    }

    void Answer(int fd, const CapturedRequest& request, const Reply& reply) {
        if (!Pause(reply.delayMs)) return;
        if (!reply.raw.empty()) {
            SendAll(fd, reply.raw.data(), reply.raw.size());
            return;
        }
        int status = reply.status;
        std::string body = reply.body;
        std::string head;
        const std::string range = request.Header("Range");
        size_t first = 0, last = 0;
        // Only a scripted 200 is turned into a partial answer. For a 10-byte body, "bytes=4-"
        // becomes a 206 with "bytes 4-9/10" and 6 bytes; a range that ParseRange refuses becomes a
        // 416 without a body.
        if (status == 200 && !range.empty() && !reply.ignoreRange) {
            if (ParseRange(range, body.size(), &first, &last)) {
                status = 206;
                head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                        std::to_string(body.size()) + "\r\n";
                body = body.substr(first, last - first + 1);
            } else {
                status = 416;
                body.clear();
            }
        }
        std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + head;
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        // Added even if the script lists a Content-Length of its own; set omitLength to send only
        // the scripted one.
        if (!reply.omitLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (!SendAll(fd, out.data(), out.size())) return;
        // The head, with the length a GET would have announced, is the whole answer.
        if (request.method == "HEAD") return;
        const size_t limit = std::min(reply.dropAfter, body.size());
        // Without slowChunk the body goes out in one piece. With a limit of 7 and a slowChunk of 3
        // the pieces are 3, 3 and 1 bytes.
        const size_t chunk = reply.slowChunk > 0 ? reply.slowChunk : (limit > 0 ? limit : 1);
        for (size_t offset = 0; offset < limit; offset += chunk) {
            if (reply.slowChunk > 0 && !Pause(reply.slowChunkDelayMs)) return;
            if (!SendAll(fd, body.data() + offset, std::min(chunk, limit - offset))) return;
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    // Guards stopping_, open_, workers_, routes_ and requests_. Mutable so that the const readers
    // can lock it.
    mutable std::mutex lock_;
    // Signalled by Stop to cut short the waits in Pause.
    std::condition_variable wake_;
    std::condition_variable arrived_;
    bool stopping_ = false;
    std::vector<int> open_;
    // Finished threads stay here until Stop joins them.
    std::vector<std::thread> workers_;
    static constexpr const char* kAnyOther = "\n any other path";  // no request path holds a line break
    std::map<std::string, Handler> routes_;
    std::vector<CapturedRequest> requests_;
};

}  // namespace Vexmoor::URL::TestSupport
