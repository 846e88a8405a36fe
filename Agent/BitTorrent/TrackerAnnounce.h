// The publisher's HTTP tracker protocol as our tracker client speaks it: the
// announce URL (the stock parameters in their order, then the direct and
// statistics figures) and the reading of a bencoded reply with its "direct"
// dictionary. Pure functions over text; the client that sends them is
// TrackerClient.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Shared::BitTorrent {

enum class AnnounceEvent { kNone, kStarted, kCompleted, kStopped };

// What one announce reports. With sendStats false the transfer figures go out as 0 (xl is sent
// all the same).
struct AnnounceRequest {
    std::string infoHash;  // 20 raw bytes
    std::string peerId;    // 20 raw bytes
    int port = 0;
    int64_t uploaded = 0;
    int64_t downloaded = 0;
    int64_t left = 0;
    int64_t corrupt = 0;
    int64_t redundant = 0;
    int numwant = 50;
    uint32_t key = 0;
    int64_t direct = 0;
    bool xl = false;
    int64_t ls = 0;
    int64_t le = 0;
    bool sendStats = true;
    std::string trackerId;
    AnnounceEvent event = AnnounceEvent::kNone;
    // The addresses the tracker is told, each sent only when set: the one to announce in place of
    // the connection's own, and the client's IPv6 and IPv4 addresses.
    std::string ip;
    std::string ipv6;
    std::string ipv4;
};

// The tracker URL with the announce's query appended ('&' when it has a query already).
std::string BuildAnnounceUrl(const std::string& trackerUrl, const AnnounceRequest& request);

// Percent-escapes every byte but the unreserved ones (and '/' when keepSlash).
std::string EscapeUrlText(std::string_view text, bool keepSlash);

// "direct" of a reply: seed URLs that replace the torrent's own, and the seeds' rate cap.
struct DirectReply {
    bool present = false;
    std::vector<std::string> urls;
    int32_t threshold = 0;
};

struct TrackerPeer {
    std::string address;  // dotted IPv4 or IPv6 text
    uint16_t port = 0;
};

struct TrackerReply {
    std::string failureReason;  // non-empty: the tracker refused the announce
    std::string warning;
    int32_t interval = 1800;
    int32_t minInterval = 60;
    int32_t complete = -1;
    int32_t incomplete = -1;
    std::string trackerId;
    std::string externalIp;  // text of a 4- or 16-byte "external ip"; empty otherwise
    std::vector<TrackerPeer> peers;
    DirectReply direct;
};

// Reads a reply body. False with `error` when it is no bencoded dictionary, or when it names
// neither a failure nor peers (unless the announce was a stopped one). A reply with "failure
// reason" reads true with only that field filled.
bool ReadTrackerReply(std::string_view body, bool stopped, TrackerReply* out, std::string* error);

// A seed URL as a torrent's "url-list" entry is normalised: blanks trimmed, bytes a URL cannot
// hold percent-escaped.
std::string NormaliseSeedUrl(std::string_view url);
// Only http and https URLs with a host become seeds.
bool IsSeedUrl(std::string_view url);

// The line a reply leaves in the download log: "<name> (<tracker>) received peers: <n> --
// threshold: <t> seed count: <c> " and each URL followed by ", ".
std::string TrackerReplyText(const std::string& torrentName, const std::string& trackerUrl, size_t peers,
                             int32_t threshold, const std::vector<std::string>& urls);

}  // namespace Shared::BitTorrent

namespace Shared::BitTorrent {

// An http(s) URL taken apart; false when it is of another form.
struct UrlParts {
    bool tls = false;
    std::string host;
    uint16_t port = 0;
    std::string path;  // from the first '/' on (query included); may be empty
};
bool SplitUrl(std::string_view url, UrlParts* out);

}  // namespace Shared::BitTorrent
