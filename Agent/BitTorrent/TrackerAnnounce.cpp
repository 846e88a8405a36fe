/*
 * Turns an AnnounceRequest into a tracker URL and a bencoded reply body into a TrackerReply, and
 * holds the URL helpers for direct seeds. BuildAnnounceUrl passes binary and free text through
 * EscapeUrlText; ReadTrackerReply decodes the dictionary, unpacks binary peer lists with
 * ReadCompactPeers and runs each direct URL through NormaliseSeedUrl. Normalising does not test a
 * URL's form: IsSeedUrl does that, and SplitUrl calls it before cutting a URL apart. Nothing is
 * kept between calls.
 */
#include "Agent/BitTorrent/TrackerAnnounce.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

// Written as plain ASCII ranges because isalnum would follow the C locale and could let other
// bytes through unescaped.
bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

const char* EventText(AnnounceEvent event) {
    switch (event) {
        case AnnounceEvent::kStarted:
            return "started";
        case AnnounceEvent::kCompleted:
            return "completed";
        case AnnounceEvent::kStopped:
            return "stopped";
        case AnnounceEvent::kNone:
            break;
    }
    // A null result makes BuildAnnounceUrl leave the event parameter out altogether, which is how
    // a regular announce differs from the named ones.
    return nullptr;
}

std::string_view View(lt::string_view text) {
    return std::string_view(text.data(), text.size());
}

// Reads 16 bytes when v6 is set and 4 otherwise, so the caller must have checked the length. Empty
// text means the conversion failed.
std::string AddressText(const char* bytes, bool v6) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, text, sizeof text) == nullptr) return {};
    return text;
}

// Each entry is the raw address followed by a two-byte port: 4 + 2 bytes for IPv4, 16 + 2 for
// IPv6. A tail shorter than one entry is ignored, so 13 bytes of IPv4 data give two peers.
void ReadCompactPeers(std::string_view bytes, bool v6, std::vector<TrackerPeer>& peers) {
    const size_t width = v6 ? 18 : 6;
    for (size_t at = 0; at + width <= bytes.size(); at += width) {
        TrackerPeer peer;
        peer.address = AddressText(bytes.data() + at, v6);
        // Read as unsigned, high byte first: 0x1a 0xe1 gives 26 * 256 + 225 = 6881. A signed char
        // would turn 0xe1 negative and spoil the sum.
        const auto* port = reinterpret_cast<const unsigned char*>(bytes.data() + at + width - 2);
        peer.port = uint16_t(port[0] << 8 | port[1]);
        if (!peer.address.empty()) peers.push_back(std::move(peer));
    }
}

}  // namespace

std::string EscapeUrlText(std::string_view text, bool keepSlash) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The unsigned value keeps the table index below within 0 to 15; a negative char shifted
        // right would index before kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c) || (keepSlash && c == '/')) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string BuildAnnounceUrl(const std::string& trackerUrl, const AnnounceRequest& r) {
    std::string url = trackerUrl;
    url += trackerUrl.find('?') == std::string::npos ? '?' : '&';
    url += "info_hash=" + EscapeUrlText(r.infoHash, false);
    const bool stats = r.sendStats;
    // Holds only bounded text: numbers and the peer id, whose 20 bytes grow to at most 60
    // characters when escaped. Text of open length, such as the tracker id, is appended to the
    // string instead.
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer,
                  "&peer_id=%s&port=%d&uploaded=%" PRId64 "&downloaded=%" PRId64 "&left=%" PRId64
                  "&corrupt=%" PRId64 "&redundant=%" PRId64 "&compact=1&numwant=%d&key=%x&no_peer_id=1",
                  EscapeUrlText(r.peerId, false).c_str(), r.port, stats ? r.uploaded : 0,
                  stats ? r.downloaded : 0, stats ? r.left : 0, stats ? r.corrupt : 0,
                  stats ? r.redundant : 0, r.numwant, r.key);
    url += buffer;
    std::snprintf(buffer, sizeof buffer, "&direct=%" PRId64 "&stats=xl,%d,ls,%" PRId64 ",le,%" PRId64,
                  stats ? r.direct : 0, r.xl ? 1 : 0, stats ? r.ls : 0, stats ? r.le : 0);
    url += buffer;
    url += "&supportcrypto=1";
    if (!r.trackerId.empty()) url += "&trackerid=" + EscapeUrlText(r.trackerId, false);
    if (const char* event = EventText(r.event)) url += std::string("&event=") + event;
    if (!r.ip.empty()) url += "&ip=" + EscapeUrlText(r.ip, false);
    if (!r.ipv6.empty()) url += "&ipv6=" + EscapeUrlText(r.ipv6, false);
    if (!r.ipv4.empty()) url += "&ipv4=" + EscapeUrlText(r.ipv4, false);
    return url;
}

// The output is reset first, so a reused TrackerReply keeps nothing of an earlier body. After a
// false return it may be partly filled, for example with the interval of a reply that has no
// peers. The decoded nodes point into body, so the text that is kept is copied into strings.
bool ReadTrackerReply(std::string_view body, bool stopped, TrackerReply* out, std::string* error) {
    *out = TrackerReply();
    lt::error_code ec;
    int errorPosition = 0;
    // The reply is a small document; depth and item bounds keep a hostile one from costing much.
    const lt::bdecode_node root = lt::bdecode(lt::span<const char>(body.data(), std::ptrdiff_t(body.size())),
                                              ec, &errorPosition, 100, 200000);
    // Well-formed bencoding is not enough: a list such as "li1ee" decodes without an error and is
    // still turned down here.
    if (ec || root.type() != lt::bdecode_node::dict_t) {
        *error = "invalid tracker response";
        return false;
    }
    if (const lt::bdecode_node failure = root.dict_find_string("failure reason")) {
        out->failureReason = std::string(failure.string_value());
        // Callers tell a refusal by a non-empty reason, so an empty one becomes a blank; otherwise
        // the refusal would look like a normal reply.
        if (out->failureReason.empty()) out->failureReason = " ";
        return true;
    }
    out->warning = std::string(root.dict_find_string_value("warning message"));
    out->interval = int32_t(root.dict_find_int_value("interval", 1800));
    out->minInterval = int32_t(root.dict_find_int_value("min interval", 60));
    out->complete = int32_t(root.dict_find_int_value("complete", -1));
    out->incomplete = int32_t(root.dict_find_int_value("incomplete", -1));
    out->trackerId = std::string(root.dict_find_string_value("tracker id"));
    const std::string_view external = View(root.dict_find_string_value("external ip"));
    if (external.size() == 4 || external.size() == 16)
        out->externalIp = AddressText(external.data(), external.size() == 16);

    const lt::bdecode_node peers = root.dict_find("peers");
    const lt::bdecode_node peers6 = root.dict_find_string("peers6");
    // Only the absence of both keys is an error. A "peers" value that is neither a string nor a
    // list gets past this test, matches no branch below and adds no peers.
    if (!peers && !peers6 && !stopped) {
        *error = "invalid tracker response: no peers";
        return false;
    }
    if (peers && peers.type() == lt::bdecode_node::string_t) {
        ReadCompactPeers(View(peers.string_value()), false, out->peers);
    } else if (peers && peers.type() == lt::bdecode_node::list_t) {
        for (int i = 0; i < peers.list_size(); ++i) {
            const lt::bdecode_node entry = peers.list_at(i);
            if (entry.type() != lt::bdecode_node::dict_t) continue;
            TrackerPeer peer;
            peer.address = std::string(entry.dict_find_string_value("ip"));
            const int64_t port = entry.dict_find_int_value("port", -1);
            // An entry without a port reads as -1 and is dropped here. The upper bound has to be
            // tested before the cast, which would turn 65537 into port 1.
            if (peer.address.empty() || port <= 0 || port > 65535) continue;
            peer.port = uint16_t(port);
            out->peers.push_back(std::move(peer));
        }
    }
    if (peers6) ReadCompactPeers(View(peers6.string_value()), true, out->peers);

    // Gives an empty node when "direct" is absent or is not a dictionary; the reply is then still
    // good, just without seeds.
    const lt::bdecode_node direct = root.dict_find_dict("direct");
    if (!direct) return true;
    if (const lt::bdecode_node urls = direct.dict_find_string("url")) {
        // Set by the "url" key alone. An empty string also counts as present and yields one empty
        // URL, while a threshold by itself leaves this false.
        out->direct.present = true;
        const std::string_view text = View(urls.string_value());
        size_t start = 0;
        for (;;) {
            const size_t bar = text.find('|', start);
            // Empty pieces are kept, so "a||b " gives "a", "" and "b". After the last bar, bar is
            // npos and substr takes the rest of the text.
            out->direct.urls.push_back(NormaliseSeedUrl(text.substr(start, bar - start)));
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
    }
    // Only the low 32 bits are kept, then read as signed: 4294967297 becomes 1 and 3000000000
    // becomes -1294967296.
    if (const lt::bdecode_node threshold = direct.dict_find_int("threshold"))
        out->direct.threshold = int32_t(uint32_t(uint64_t(threshold.int_value())));
    return true;
}

std::string NormaliseSeedUrl(std::string_view url) {
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
    while (!url.empty() &&
           (url.back() == ' ' || url.back() == '\t' || url.back() == '\r' || url.back() == '\n'))
        url.remove_suffix(1);
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (char ch : url) {
        // '%' is not in the list below, so escapes already in the URL survive and normalising
        // twice changes nothing: "a b" becomes "a%20b" and stays so.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '}' || c == '|') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool IsSeedUrl(std::string_view url) {
    // Set by startsWith to the length of the scheme that matched, 7 or 8, so that the host can be
    // looked for behind it.
    size_t skip = 0;
    auto startsWith = [&](std::string_view scheme) {
        if (url.size() < scheme.size()) return false;
        for (size_t i = 0; i < scheme.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        skip = scheme.size();
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) return false;
    const std::string_view rest = url.substr(skip);
    const size_t hostEnd = rest.find_first_of("/:?#");
    return hostEnd != 0 && !rest.empty();
}

std::string TrackerReplyText(const std::string& torrentName, const std::string& trackerUrl, size_t peers,
                             int32_t threshold, const std::vector<std::string>& urls) {
    char buffer[400];
    const std::string head = torrentName + " (" + trackerUrl + ")";
    std::snprintf(buffer, sizeof buffer, "%s received peers: %u -- threshold: %d seed count: %u ",
                  head.c_str(), unsigned(peers), threshold, unsigned(urls.size()));
    std::string text = buffer;
    for (const std::string& url : urls) text += url + ", ";
    return text;
}

}  // namespace Shared::BitTorrent

namespace Shared::BitTorrent {

// When IsSeedUrl says no, out is left untouched; a later failure, such as a bad port, leaves it
// partly filled.
bool SplitUrl(std::string_view url, UrlParts* out) {
    if (!IsSeedUrl(url)) return false;
    *out = UrlParts();
    const size_t colon = url.find("://");
    // The scheme is known to be one of two by now, so its length decides: "https" puts the colon
    // at 5, "http" at 4, in upper or lower case.
    out->tls = colon == 5;
    std::string_view rest = url.substr(colon + 3);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    out->path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const size_t portColon = authority.rfind(':');
    const bool bracketed = !authority.empty() && authority.front() == '[';
    // Colons inside an IPv6 literal are no port separator. In "[::1]" the last colon is at 2,
    // before the bracket at 4, so the default port applies; in "[::1]:8080" it is at 5, behind the
    // bracket.
    if (portColon != std::string_view::npos && (!bracketed || authority.find(']') < portColon)) {
        const std::string_view portText = authority.substr(portColon + 1);
        int64_t port = 0;
        for (char c : portText) {
            // Testing the running value before each further digit keeps a long digit string from
            // overflowing. "99999" passes the loop and is refused below, as is an empty port,
            // which stays 0.
            if (c < '0' || c > '9' || port > 65535) return false;
            port = port * 10 + (c - '0');
        }
        if (port <= 0 || port > 65535) return false;
        out->port = uint16_t(port);
        authority = authority.substr(0, portColon);
    } else {
        out->port = out->tls ? 443 : 80;
    }
    if (bracketed && authority.size() >= 2 && authority.back() == ']')
        authority = authority.substr(1, authority.size() - 2);
    if (authority.empty()) return false;
    out->host = std::string(authority);
    return true;
}

}  // namespace Shared::BitTorrent
