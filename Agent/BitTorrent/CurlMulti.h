// A libcurl multi handle driven by an asio I/O context: curl says which sockets
// it waits on and when its next time-out falls, and the context's thread tells
// it when they are ready. Every call and every callback of the transfers runs
// on that thread. Included only inside the BitTorrent room.
#pragma once

#include <curl/curl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Shared::BitTorrent {

// One transfer's end, called on the context's thread once curl is done with it.
class CurlTransfer {
public:
    virtual ~CurlTransfer() = default;
    virtual void OnDone(CURLcode result) = 0;
};

class CurlMulti {
public:
    explicit CurlMulti(boost::asio::io_context& context);
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Starts `easy`; `transfer` hears of its end unless Remove comes first. False when curl
    // refuses it (nothing is reported then).
    bool Add(CURL* easy, CurlTransfer* transfer);
    // Takes `easy` out, finished or not; its transfer hears nothing more.
    void Remove(CURL* easy);
    // After curl_easy_pause lifted a pause: lets curl look at its transfers again soon.
    void Kick();
    // Removes every transfer and lets go of every socket and timer, so that the context can end.
    void Shutdown();

    // Sets what every seed transfer shares: no signals, http and https only, verification
    // on with the system's authorities and those the URL layer adds.
    static void Prepare(CURL* easy);

private:
    struct Socket {
        explicit Socket(boost::asio::io_context& context) : descriptor(context) {}
        boost::asio::posix::stream_descriptor descriptor;
        int what = 0;  // CURL_POLL_*
        bool readWait = false;
        bool writeWait = false;
    };

    static int SocketThunk(CURL* easy, curl_socket_t fd, int what, void* self, void* socketData);
    static int TimerThunk(CURLM* multi, long timeoutMs, void* self);
    void Watch(curl_socket_t fd, int what);
    void Arm(const std::shared_ptr<Socket>& socket, curl_socket_t fd);
    void Wait(const std::shared_ptr<Socket>& socket, curl_socket_t fd, bool read);
    void Act(curl_socket_t fd, int events);
    void Collect();

    boost::asio::io_context& context_;
    CURLM* multi_ = nullptr;
    boost::asio::steady_timer timer_;
    std::map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
    std::set<CURL*> added_;
    bool kicked_ = false;
    bool down_ = false;
};

}  // namespace Shared::BitTorrent
