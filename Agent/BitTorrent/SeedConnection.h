// One direct seed's HTTP/1.1 connection: asks for whole pieces with byte
// ranges (every range of one call pipelined in one write), leaves alignment
// slices out and fills them with zeros, and hands each assembled piece to its
// torrent. Redirections, refusals and bad ranges end the connection as the
// seed rules say. Runs on the web thread only. Included only inside the
// BitTorrent room.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/HttpResponseHead.h"
#include "Agent/BitTorrent/TrackerAnnounce.h"
#include "Agent/BitTorrent/WebSeedList.h"

namespace Shared::BitTorrent {

class TorrentWeb;

// Bytes per second over the last five seconds of samples.
class RateMeter {
public:
    void Sample(uint64_t nowUs, int64_t total);
    int64_t Rate() const { return rate_; }

private:
    std::deque<std::pair<uint64_t, int64_t>> samples_;
    int64_t rate_ = 0;
};

class SeedConnection : public std::enable_shared_from_this<SeedConnection> {
public:
    SeedConnection(const std::shared_ptr<TorrentWeb>& owner, std::shared_ptr<WebSeed> seed);
    void Start();
    // Ends the connection; the pieces it held go back to the torrent. `reason` empty for a
    // plain drop.
    void Close(const std::string& reason);
    void SetRateLimit(int32_t bytesPerSecond);
    // Asks for more pieces when nothing is outstanding (the torrent's tick).
    void Poke();
    void Sample(uint64_t nowUs);

    int64_t Total() const { return total_; }
    int64_t Rate() const { return meter_.Rate(); }
    // "URL seed @ <host> (<server>)" once a server header came; the working URL before.
    std::string Client() const;
    std::string Address() const { return address_; }
    bool Closed() const { return closed_; }

private:
    struct Slice {
        int32_t piece = 0;
        int file = 0;
        int64_t offset = 0;  // in the file
        int64_t size = 0;
        int64_t pieceOffset = 0;  // where it lands in the piece
        bool alignment = false;
    };
    struct Job {
        std::vector<char> data;
        int slicesLeft = 0;
    };

    void OnResolved(const boost::system::error_code& error,
                    boost::asio::ip::tcp::resolver::results_type results);
    void OnConnected(const boost::system::error_code& error);
    // Asks for the next pieces when the window has room; false when nothing was added.
    bool RequestMore();
    // Pieces asked for in one call: whole pieces worth 1 MiB, at least one.
    size_t Window() const;
    void ReadMore();
    void OnRead(const boost::system::error_code& error, size_t bytes);
    // Consumes the buffer; false once the connection is closed.
    bool Process();
    bool ReadHead(const Slice& slice);
    void FinishSlice();
    std::string FilePath(int file) const;
    void Fail(const std::string& reason, uint64_t retryAfterUs);

    std::weak_ptr<TorrentWeb> owner_;
    std::shared_ptr<WebSeed> seed_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer wait_;
    UrlParts url_;
    std::string workingUrl_;
    std::string server_;
    std::string address_;
    bool closed_ = false;
    bool connected_ = false;
    bool reading_ = false;

    std::deque<Slice> slices_;
    std::map<int32_t, Job> jobs_;
    std::string buffer_;
    std::vector<char> readBuffer_;
    bool headDone_ = false;
    int status_ = 0;
    int64_t bodyLeft_ = 0;
    int64_t skip_ = 0;     // body bytes before the slice (a whole-file answer)
    int64_t sliceAt_ = 0;  // slice bytes received

    int32_t limit_ = 0;
    double tokens_ = 0;
    uint64_t refillUs_ = 0;
    int64_t total_ = 0;
    RateMeter meter_;
};

}  // namespace Shared::BitTorrent
