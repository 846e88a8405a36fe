#include "Agent/BitTorrent/CurlMulti.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "Packages/URL/DownloadURL.h"

namespace Shared::BitTorrent {

namespace asio = boost::asio;

namespace {

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl has loaded the system's authorities into the context by now: the URL layer's extra
// ones join them, so that a mirror's own authority adds to the system's and replaces none.
CURLcode AddAuthorities(CURL*, void* sslContext, void*) {
    const std::string extra = Vexmoor::URL::GetExtraCertificateAuthorities();
    if (extra.empty()) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr || X509_STORE_load_file(store, extra.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

}  // namespace

CurlMulti::CurlMulti(asio::io_context& context) : context_(context), timer_(context) {
    EnsureCurl();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::SocketThunk);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::TimerThunk);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Kept-alive connections of every seed of every torrent.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 256L);
}

CurlMulti::~CurlMulti() {
    Shutdown();
}

void CurlMulti::Prepare(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Redirections are the seed rules' business, not curl's.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddAuthorities);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
}

bool CurlMulti::Add(CURL* easy, CurlTransfer* transfer) {
    if (down_ || multi_ == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
    added_.insert(easy);
    return true;
}

void CurlMulti::Remove(CURL* easy) {
    if (multi_ != nullptr && added_.erase(easy) != 0) curl_multi_remove_handle(multi_, easy);
}

void CurlMulti::Kick() {
    if (kicked_ || down_) return;
    kicked_ = true;
    asio::post(context_, [this] {
        kicked_ = false;
        if (!down_) Act(CURL_SOCKET_TIMEOUT, 0);
    });
}

void CurlMulti::Shutdown() {
    if (down_) return;
    down_ = true;
    timer_.cancel();
    if (multi_ != nullptr)
        for (CURL* easy : added_) curl_multi_remove_handle(multi_, easy);
    added_.clear();
    for (auto& entry : sockets_) {
        boost::system::error_code ignored;
        entry.second->descriptor.cancel(ignored);
        entry.second->descriptor.release();
    }
    sockets_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    multi_ = nullptr;
}

int CurlMulti::SocketThunk(CURL*, curl_socket_t fd, int what, void* self, void*) {
    static_cast<CurlMulti*>(self)->Watch(fd, what);
    return 0;
}

int CurlMulti::TimerThunk(CURLM*, long timeoutMs, void* self) {
    auto* multi = static_cast<CurlMulti*>(self);
    if (multi->down_) return 0;
    multi->timer_.cancel();
    if (timeoutMs < 0) return 0;
    // Never from inside curl's own call: even a time-out of zero waits for the context.
    multi->timer_.expires_after(std::chrono::milliseconds(timeoutMs));
    multi->timer_.async_wait([multi](const boost::system::error_code& error) {
        if (!error && !multi->down_) multi->Act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
}

void CurlMulti::Watch(curl_socket_t fd, int what) {
    if (down_) return;
    auto found = sockets_.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (found == sockets_.end()) return;
        // curl closes the socket itself: the descriptor lets go of it without closing it.
        boost::system::error_code ignored;
        found->second->descriptor.cancel(ignored);
        found->second->descriptor.release();
        sockets_.erase(found);
        return;
    }
    if (found == sockets_.end()) {
        auto socket = std::make_shared<Socket>(context_);
        boost::system::error_code error;
        socket->descriptor.assign(fd, error);
        if (error) return;
        found = sockets_.emplace(fd, std::move(socket)).first;
    }
    found->second->what = what;
    Arm(found->second, fd);
}

void CurlMulti::Arm(const std::shared_ptr<Socket>& socket, curl_socket_t fd) {
    if ((socket->what & CURL_POLL_IN) != 0 && !socket->readWait) Wait(socket, fd, true);
    if ((socket->what & CURL_POLL_OUT) != 0 && !socket->writeWait) Wait(socket, fd, false);
}

void CurlMulti::Wait(const std::shared_ptr<Socket>& socket, curl_socket_t fd, bool read) {
    (read ? socket->readWait : socket->writeWait) = true;
    const std::weak_ptr<Socket> weak = socket;
    auto ready = [this, weak, fd, read](const boost::system::error_code& error) {
        const std::shared_ptr<Socket> live = weak.lock();
        if (!live) return;
        (read ? live->readWait : live->writeWait) = false;
        if (error || down_) return;
        const int want = read ? CURL_POLL_IN : CURL_POLL_OUT;
        if ((live->what & want) != 0) Act(fd, read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
        // Still the same socket and still wanted: wait again.
        const auto again = sockets_.find(fd);
        if (again != sockets_.end() && again->second == live) Arm(live, fd);
    };
    // The context's reactor reports edges: readiness that came while nobody waited (curl left
    // bytes unread, or they came before curl asked) would not be reported again. A look first.
    pollfd now{fd, short(read ? POLLIN : POLLOUT), 0};
    if (::poll(&now, 1, 0) > 0) {
        asio::post(context_, [ready] { ready(boost::system::error_code()); });
        return;
    }
    socket->descriptor.async_wait(
        read ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write, ready);
}

void CurlMulti::Act(curl_socket_t fd, int events) {
    if (down_ || multi_ == nullptr) return;
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    Collect();
}

void CurlMulti::Collect() {
    // One end at a time, each taken out before its transfer hears of it: the transfer may start
    // its next request on the same handle, or end others whose messages then go with them.
    int left = 0;
    while (!down_ && multi_ != nullptr) {
        CURLMsg* message = curl_multi_info_read(multi_, &left);
        if (message == nullptr) break;
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        CurlTransfer* transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
        Remove(easy);
        if (transfer != nullptr) transfer->OnDone(result);
    }
}

}  // namespace Shared::BitTorrent
