/*
 * Checks the announce URL, the reply reader, the seed URL helpers and the log line against literal
 * text, and also the HTTP response head and Content-Range parsers. Most groups of inputs are
 * tables whose rows hold an input and its expected result, walked by one loop that prints the row
 * on a failure. No network is used.
 */
#include "Agent/BitTorrent/TrackerAnnounce.h"

#include <gtest/gtest.h>

#include <string>

#include "Agent/BitTorrent/HttpResponseHead.h"

namespace Shared::BitTorrent {
namespace {

// Bencodes a string as its length, a colon and the bytes. The length comes from size(), so binary
// data with zero bytes is counted in full.
std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

TEST(TrackerAnnounce, UrlCarriesTheStockParametersThenTheExtras) {
    AnnounceRequest r;
    // Nineteen letters pass unescaped and the last byte shows as %01, which covers raw bytes in
    // the 20-byte hash.
    r.infoHash = std::string(19, 'a') + "\x01";
    r.peerId = "-QM0000-abcdefghijkl";
    r.port = 6881;
    r.uploaded = 1;
    r.downloaded = 2;
    r.left = 3;
    r.corrupt = 4;
    r.redundant = 5;
    r.numwant = 50;
    r.key = 0xbeef;
    r.direct = 5242880;
    r.event = AnnounceEvent::kStarted;
    r.trackerId = "t 1";
    const std::string url = BuildAnnounceUrl("http://t/announce", r);
    // The whole URL is compared, so the order of the parameters is pinned as well as their values.
    // The key goes out as bare lower-case hex, 0xbeef as "beef", and the blank in the tracker id
    // as %20.
    EXPECT_EQ(
        url,
        "http://t/announce?info_hash=aaaaaaaaaaaaaaaaaaa%01&peer_id=-QM0000-abcdefghijkl&port=6881"
        "&uploaded=1&downloaded=2&left=3&corrupt=4&redundant=5&compact=1&numwant=50&key=beef"
        "&no_peer_id=1&direct=5242880&stats=xl,0,ls,0,le,0&supportcrypto=1&trackerid=t%201&event=started");

    // The same request is used again, so its figures are still non-zero; the zeros expected below
    // can only come from sendStats being false.
    r.xl = true;
    r.sendStats = false;
    r.event = AnnounceEvent::kNone;
    r.trackerId.clear();
    const std::string quiet = BuildAnnounceUrl("http://t/a?x=1", r);
    EXPECT_NE(quiet.find("/a?x=1&info_hash="), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("&uploaded=0&downloaded=0&left=0&corrupt=0&redundant=0&"), std::string::npos)
        << quiet;
    EXPECT_NE(quiet.find("&direct=0&stats=xl,1,ls,0,le,0&supportcrypto=1"), std::string::npos)
        << "without statistics xl is sent all the same: " << quiet;
    EXPECT_EQ(quiet.find("event="), std::string::npos);
    // Searching for "&ip" also catches "&ipv6" and "&ipv4", as they begin with the same text.
    EXPECT_EQ(quiet.find("&ip"), std::string::npos) << "no address is sent unless set: " << quiet;

    // The addresses come last, after the event, each escaped.
    r.event = AnnounceEvent::kCompleted;
    r.ip = "10.0.0.7";
    r.ipv6 = "fe80::1";
    r.ipv4 = "192.0.2.1";
    const std::string addressed = BuildAnnounceUrl("http://t/a", r);
    const std::string tail = "&event=completed&ip=10.0.0.7&ipv6=fe80%3A%3A1&ipv4=192.0.2.1";
    // Must come before the subtraction below, which would wrap around for a URL shorter than the
    // tail.
    ASSERT_GE(addressed.size(), tail.size());
    EXPECT_EQ(addressed.substr(addressed.size() - tail.size()), tail) << addressed;
}

TEST(TrackerAnnounce, RepliesAndTheirDirectDictionary) {
    const std::string compact = std::string("\x7f\x00\x00\x02\x1a\xe1", 6);
    // The columns after ok are compared only for bodies that are expected to be readable. In the
    // peer dictionaries row the second entry has an empty address, so two entries count as one
    // peer.
    const struct {
        const char* what;
        std::string body;
        bool stopped;
        bool ok;
        size_t peers;
        bool present;
        std::vector<std::string> urls;
        int32_t threshold;
    } cases[] = {
        {"compact peers, no direct",
         "d8:intervali900e5:peers" + Str(compact) + "e",
         false,
         true,
         1,
         false,
         {},
         0},
        {"peer dictionaries",
         "d5:peersld2:ip9:127.0.0.14:porti80eed2:ip0:4:porti1eeee",
         false,
         true,
         1,
         false,
         {},
         0},
        {"two URLs, threshold 0",
         "d6:directd9:threshold"
         "i0e3:url" +
             Str("http://a/|http://b/") + "e5:peers0:e",
         false,
         true,
         0,
         true,
         {"http://a/", "http://b/"},
         0},
        {"threshold alone", "d6:directd9:thresholdi262144ee5:peers0:e", false, true, 0, false, {}, 262144},
        {"empty pieces kept",
         "d6:directd3:url" + Str("a||b ") + "e5:peers0:e",
         false,
         true,
         0,
         true,
         {"a", "", "b"},
         0},
        {"direct of another type", "d6:direct3:url5:peers0:e", false, true, 0, false, {}, 0},
        {"threshold low 32 bits",
         "d6:directd9:thresholdi4294967297ee5:peers0:e",
         false,
         true,
         0,
         false,
         {},
         1},
        {"no peers", "d8:intervali5ee", false, false, 0, false, {}, 0},
        {"no peers on a stopped announce", "d6:directd3:url1:aee", true, true, 0, true, {"a"}, 0},
        {"no dictionary", "li1ee", false, false, 0, false, {}, 0},
        {"garbage", "d5:peers", false, false, 0, false, {}, 0},
    };
    for (const auto& c : cases) {
        // Names the row in the output of any check that fails inside this pass of the loop.
        SCOPED_TRACE(c.what);
        TrackerReply reply;
        std::string error;
        // A wrong result here ends the whole test, as the fields checked below would mean nothing;
        // rows after it are then not run.
        ASSERT_EQ(ReadTrackerReply(c.body, c.stopped, &reply, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(reply.peers.size(), c.peers);
        EXPECT_EQ(reply.direct.present, c.present);
        EXPECT_EQ(reply.direct.urls, c.urls);
        EXPECT_EQ(reply.direct.threshold, c.threshold);
    }

    TrackerReply reply;
    std::string error;
    // The external address is sent as four raw bytes, 0a 00 00 01, and has to come back as dotted
    // text.
    ASSERT_TRUE(ReadTrackerReply("d8:intervali900e5:peers" + Str(compact) +
                                     "11:external ip4:" + std::string("\x0a\x00\x00\x01", 4) + "e",
                                 false, &reply, &error));
    EXPECT_EQ(reply.interval, 900);
    ASSERT_EQ(reply.peers.size(), 1u);
    EXPECT_EQ(reply.peers[0].address, "127.0.0.2");
    EXPECT_EQ(reply.peers[0].port, 6881);
    EXPECT_EQ(reply.externalIp, "10.0.0.1");

    // This body has no peers and still reads true, because the failure reason is looked at first.
    // Reading stops there, so the "direct" dictionary behind it is not taken over.
    ASSERT_TRUE(ReadTrackerReply("d14:failure reason3:bad6:directd3:url1:aee", false, &reply, &error));
    EXPECT_EQ(reply.failureReason, "bad");
    EXPECT_FALSE(reply.direct.present) << "a refused announce carries no seeds";
}

TEST(TrackerAnnounce, OnlyHttpAndHttpsUrlsAreSeeds) {
    const struct {
        const char* url;
        bool seed;
    } cases[] = {{"http://127.0.0.2:80/p/", true},
                 {"HTTPS://host/x", true},
                 {"http://h", true},
                 {"ftp://host/x", false},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"http://", false},
                 {"http:///path", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSeedUrl(c.url), c.seed) << c.url;

    UrlParts parts;
    // The user part is dropped, and the blank in the path stays as it is: SplitUrl cuts a URL but
    // does not escape it.
    ASSERT_TRUE(SplitUrl("http://user@127.0.0.3:8080/a b/", &parts));
    EXPECT_EQ(parts.host, "127.0.0.3");
    EXPECT_EQ(parts.port, 8080);
    EXPECT_EQ(parts.path, "/a b/");
    // Five digits fit the parsing loop, so this reaches the range check behind it: 99999 is above
    // 65535.
    EXPECT_FALSE(SplitUrl("http://h:99999/", &parts));
    // Trimming and escaping in one input: the outer blanks and the newline go, the inner blank
    // becomes %20.
    EXPECT_EQ(NormaliseSeedUrl("  http://h/a b\n"), "http://h/a%20b");
}

TEST(TrackerAnnounce, ReplyLineNamesEveryUrl) {
    EXPECT_EQ(
        TrackerReplyText("game", "http://t/a", 3, 262144, {"http://a/", "http://b/"}),
        "game (http://t/a) received peers: 3 -- threshold: 262144 seed count: 2 http://a/, http://b/, ");
    // Without URLs the line still ends in the blank that follows the seed count.
    EXPECT_EQ(TrackerReplyText("g", "u", 0, 0, {}), "g (u) received peers: 0 -- threshold: 0 seed count: 0 ");
}

TEST(HttpResponseHead, HeadsAndRanges) {
    HttpResponseHead head;
    const std::string good =
        "HTTP/1.1 206 Partial Content\r\nServer: nginx/1.22\r\nContent-Range:  bytes 0-9/100\r\n"
        "Content-Length: 10\r\n\r\nbody";
    ASSERT_EQ(ParseResponseHead(good, &head), HeadParse::kComplete);
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.statusText, "Partial Content");
    // The length covers the head with its closing blank line, so the four bytes of "body" are what
    // remains. Content-Length says 10 all the same: a head is complete without waiting for its
    // body.
    EXPECT_EQ(head.length, good.size() - 4);
    // The lookup in lower case has to find "Server"; the assertion also guards the dereference
    // below.
    ASSERT_NE(head.Header("server"), nullptr);
    EXPECT_EQ(*head.Header("server"), "nginx/1.22");
    EXPECT_EQ(head.ContentLength(), 10);

    // Separates a head that may still be completed by more data from one that cannot. Text past
    // kMaxResponseHead with no blank line is invalid, so that a reader does not go on collecting
    // it.
    const struct {
        const char* what;
        std::string text;
        HeadParse result;
    } heads[] = {
        {"no blank line yet", "HTTP/1.1 200 OK\r\nServer: x\r\n", HeadParse::kIncomplete},
        {"bare status", "HTTP/1.1 503\r\n\r\n", HeadParse::kComplete},
        {"not HTTP", "ICY 200 OK\r\n\r\n", HeadParse::kInvalid},
        {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", HeadParse::kInvalid},
        {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", HeadParse::kInvalid},
        {"endless head", "HTTP/1.1 200 OK\r\n" + std::string(kMaxResponseHead + 1, 'a'), HeadParse::kInvalid},
    };
    for (const auto& c : heads) EXPECT_EQ(ParseResponseHead(c.text, &head), c.result) << c.what;

    // A reversed range is returned as written: "9-5" gives 9 and 5, so the parser does not compare
    // the ends. An unknown total "*" is accepted, a missing one is not, and a number too large for
    // 64 bits is refused.
    const struct {
        const char* text;
        bool ok;
        int64_t first, last;
    } ranges[] = {{"bytes 5-9/10", true, 5, 9}, {"bytes 9-5/*", true, 9, 5},
                  {"bytes -5/10", false, 0, 0}, {"bytes 1-99999999999999999999/1", false, 0, 0},
                  {"items 1-2/3", false, 0, 0}, {"bytes 1-2", false, 0, 0}};
    for (const auto& c : ranges) {
        int64_t first = 0, last = 0;
        EXPECT_EQ(ParseContentRange(c.text, &first, &last), c.ok) << c.text;
        // The parsed ends are compared only on success; what a refused text leaves in them is not
        // pinned.
        if (c.ok) {
            EXPECT_EQ(std::make_pair(first, last), std::make_pair(c.first, c.last)) << c.text;
        }
    }
}

}  // namespace
}  // namespace Shared::BitTorrent
