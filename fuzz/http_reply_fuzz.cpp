// Replies of HTTP servers as the download layer reads them: the input is the raw reply stream of a
// connection (status line, header lines, body), sent to curl by a loopback server of the target's
// own, so that the transfer's header-line parsing, its classification of the response and the
// ranged transport's checks of Content-Range and body all see it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "Packages/Streaming/Transport.h"
#include "Packages/URL/Request.h"
#include "Packages/URL/Transfer.h"

namespace {

using namespace Vexmoor;

// A loopback server of the process's own: the first connection of each input gets the input's
// reply, later ones (after a redirect) an empty stream. Its ends of the connections stay open until
// the transfer is over, so no reset cuts a reply short.
class ReplyServer {
public:
    ReplyServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/fuzz/file.bin";
        std::thread([this] { Serve(); }).detach();
    }
    const std::string& Url() const { return url_; }

    void Begin(std::string reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = std::move(reply);
        served_ = false;
    }
    // Closes the server's ends of the input's connections.
    void End() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int peer : peers_) ::close(peer);
        peers_.clear();
    }

private:
    void Serve() {
        for (;;) {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) continue;
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!served_) reply = reply_;
                served_ = true;
                peers_.push_back(peer);
            }
            const char* at = reply.data();
            size_t left = reply.size();
            while (left > 0) {
                const ssize_t n = ::send(peer, at, left, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += n;
                left -= size_t(n);
            }
            ::shutdown(peer, SHUT_WR);
        }
    }

    int listener_ = -1;
    std::string url_;
    std::mutex mutex_;
    std::string reply_;
    bool served_ = true;
    std::vector<int> peers_;
};

ReplyServer& Server() {
    static ReplyServer* server = new ReplyServer;  // its thread runs until the process ends
    return *server;
}

// Records what the transfer reports, for the plain download path. The transfer runs on this
// thread either way, so its one completion has come when RunHere returns.
class Recorder : public URL::DownloadCallback {
public:
    explicit Recorder(bool synchronous, bool head) : synchronous_(synchronous), head_(head) {}
    bool WantsBody() override { return !head_; }
    bool IsSynchronous() override { return synchronous_; }
    void OnLastModified(const char* text) override { lastModified_ = text; }
    void OnResponseHeader(const char* name, const char* value) override {
        headers_ += std::string(name) + value;
    }
    bool OnData(const uint8_t* bytes, int32_t length) override {
        if (length < 0) __builtin_trap();
        body_.append(reinterpret_cast<const char*>(bytes), size_t(length));
        return body_.size() < (1u << 20);
    }
    void OnComplete(URL::DownloadResult result) override {
        if (++completions_ != 1 || result < URL::Success || result > URL::BadRequest) __builtin_trap();
    }

private:
    bool synchronous_, head_;
    std::string lastModified_, headers_, body_;
    int completions_ = 0;
};

void Run(URL::DownloadCallback* callback, const std::string& reply) {
    ReplyServer& server = Server();
    if (server.Url().empty()) return;
    URL::Detail::Request request;
    if (!URL::Detail::BuildRequest(server.Url().c_str(), callback, &request)) return;
    URL::Detail::Transfer transfer(callback, std::move(request));
    if (!transfer.Setup()) return;
    curl_easy_setopt(transfer.Easy(), CURLOPT_PROXY, "");
    curl_easy_setopt(transfer.Easy(), CURLOPT_MAXREDIRS, 3L);
    server.Begin(reply);
    transfer.RunHere();
    server.End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Fuzz::Input in(data, size);
    const uint8_t mode = in.Take<uint8_t>();
    const uint16_t first = in.Take<uint16_t>();
    const uint8_t length = in.Take<uint8_t>();
    const uint8_t block = in.Take<uint8_t>();
    const std::string reply(in.Rest());
    if (mode & 1) {
        // The ranged transport's callback: a 206 must cover the range, a 200 is cut to it.
        Streaming::Transport::GetSettings().synchronous = (mode & 2) != 0;
        std::string body;
        Streaming::Transport::TransportHttpCallback callback(&body, length + 1u);
        callback.SetRange(first, int64_t(first) + length);
        Run(&callback, reply);
        if (body.size() > size_t(length) + 1) __builtin_trap();
        if (callback.Succeeded() && block > 0) Streaming::Transport::VerifyAndStrip(&body, block);
    } else {
        Recorder callback((mode & 2) != 0, (mode & 4) != 0);
        Run(&callback, reply);
    }
    return 0;
}
