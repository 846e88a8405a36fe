// One direct seed's HTTP/1.1 transfers, through libcurl's multi interface on
// the web thread: asks for whole pieces with byte ranges (a run of pieces of
// one file in one request, several requests in flight on kept-alive
// connections, http or https with the certificate and its host name checked),
// leaves alignment slices out and fills them with zeros, and hands each
// assembled piece to its torrent. Redirections, refusals and bad ranges end
// the connection as the seed rules say. Runs on the web thread only. Included
// only inside the BitTorrent room.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/CurlMulti.h"
#include "Agent/BitTorrent/SeedAnswer.h"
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
    ~SeedConnection();
    void Start();
    // Ends the connection; the pieces it held go back to the torrent. `reason` empty for a
    // plain drop.
    void Close(const std::string& reason);
    void SetRateLimit(int32_t bytesPerSecond);
    // Asks for more pieces when a request slot is free, and lets paused transfers go on once
    // the rate cap allows (the torrent's tick).
    void Poke();
    void Sample(uint64_t nowUs);

    int64_t Total() const { return total_; }
    int64_t Rate() const { return meter_.Rate(); }
    // "URL seed @ <host> (<server>)" once a server header came; the working URL before.
    std::string Client() const;
    std::string Address() const { return address_; }
    bool Closed() const { return closed_; }

private:
    // Where a request's bytes land: `size` bytes from `at` in the range go to `piece`.
    struct Target {
        int32_t piece = 0;
        int64_t at = 0;
        int64_t pieceOffset = 0;
        int64_t size = 0;
    };
    // One range of one file.
    struct Request {
        int file = 0;
        int64_t offset = 0;
        int64_t size = 0;
        std::vector<Target> targets;
    };
    struct Job {
        std::vector<char> data;
        int partsLeft = 0;
    };
    // One request slot: a curl handle kept for its connection's sake.
    struct Lane : CurlTransfer {
        SeedConnection* owner = nullptr;
        CURL* easy = nullptr;
        bool busy = false;
        bool paused = false;
        Request request;
        HeadCollector collector;
        HttpResponseHead head;
        bool headDone = false;
        bool headInvalid = false;
        bool enough = false;  // the range is in; the rest of a whole-file answer is not read
        SeedJudgement judgement;
        int64_t skip = 0;
        int64_t received = 0;  // of the asked range
        int64_t bodyRead = 0;
        char error[CURL_ERROR_SIZE] = {};
        ~Lane() override;
        void OnDone(CURLcode result) override { owner->OnLaneDone(*this, result); }
    };

    static size_t HeaderThunk(char* data, size_t size, size_t count, void* lane);
    static size_t WriteThunk(char* data, size_t size, size_t count, void* lane);
    size_t OnHeader(Lane& lane, std::string_view line);
    size_t OnBody(Lane& lane, const char* data, size_t size);
    void OnLaneDone(Lane& lane, CURLcode result);
    // Fills free lanes with requests (one lane until the seed has answered well once).
    void StartLanes();
    // Picks pieces and turns them into requests; false when nothing was picked.
    bool PickMore();
    bool StartRequest(Lane& lane, Request request);
    void FinishTarget(const Target& target);
    // Acts on a verdict other than kBody; the connection ends.
    void Judged(const Lane& lane);
    // Refills the rate cap's tokens from the clock.
    void Refill();
    std::string FilePath(int file) const;
    std::string RequestUrl(int file) const;
    bool MultiFile() const;
    void Fail(const std::string& reason, uint64_t retryAfterUs);

    std::weak_ptr<TorrentWeb> owner_;
    std::shared_ptr<WebSeed> seed_;
    CurlMulti* multi_ = nullptr;
    UrlParts url_;
    std::string base_;  // scheme, host and port
    std::string workingUrl_;
    std::string server_;
    std::string address_;
    std::string userAgent_;
    bool closed_ = false;
    bool started_ = false;
    bool proven_ = false;  // a range came back whole

    std::vector<std::unique_ptr<Lane>> lanes_;
    std::deque<Request> queue_;
    std::map<int32_t, Job> jobs_;

    int32_t limit_ = 0;
    double tokens_ = 0;
    uint64_t refillUs_ = 0;
    int64_t total_ = 0;
    RateMeter meter_;
};

}  // namespace Shared::BitTorrent
