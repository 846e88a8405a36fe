/*
 * Checks both halves of reading a web seed's reply. Collect cuts a text into lines and drives a
 * HeadCollector the way a connection would, and its table covers complete, interim, unfinished and
 * unreadable heads. The second table parses a whole head with Head and hands it to
 * JudgeSeedAnswer, each row naming the request it answers and the verdict expected. No connection
 * is opened: all replies are string literals or built in place.
 */
#include "Agent/BitTorrent/SeedAnswer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Shared::BitTorrent {
namespace {

// Feeds `text` line by line, as the HTTP client hands a head over.
HeadParse Collect(const std::string& text, HttpResponseHead* head) {
    // One collector serves the whole text, so an interim head and the final one after it pass
    // through the same state.
    HeadCollector collector;
    HeadParse last = HeadParse::kIncomplete;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // The line keeps its \n, since the collector judges line ends itself. Text after the last
        // \n is handed over as it is.
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        last = collector.Add(std::string_view(text).substr(at, next - at), head);
        // Stops at the first definite result; what follows a complete or invalid head is not fed.
        if (last != HeadParse::kIncomplete) return last;
        at = next;
    }
    return last;
}

TEST(HeadCollector, ReadsHeadsLineByLine) {
    // Rows that do not complete carry status 0 only as a filler. The bare line feed row fails on
    // its first line, while "garbage" ends in CR LF and is turned down only when the blank line
    // has the head parsed. In the last row the header value alone is as long as the limit, so the
    // line cannot fit.
    const struct {
        const char* what;
        std::string text;
        HeadParse result;
        int status;
    } cases[] = {
        {"a ranged answer", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\n\r\n",
         HeadParse::kComplete, 206},
        {"an interim head first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n",
         HeadParse::kComplete, 200},
        {"no blank line yet", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", HeadParse::kIncomplete, 0},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 3\n\n", HeadParse::kInvalid, 0},
        {"no status line", "garbage\r\n\r\n", HeadParse::kInvalid, 0},
        {"a header without its colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", HeadParse::kInvalid, 0},
        {"a head past the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxResponseHead, 'a') + "\r\n\r\n",
         HeadParse::kInvalid, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponseHead head;
        EXPECT_EQ(Collect(c.text, &head), c.result);
        // The head is meaningful only after kComplete, so the status is not compared otherwise.
        if (c.result == HeadParse::kComplete) {
            EXPECT_EQ(head.status, c.status);
        }
    }
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a head that
// does not parse is reported with its text, and the test goes on.
HttpResponseHead Head(const std::string& text) {
    HttpResponseHead head;
    EXPECT_EQ(ParseResponseHead(text, &head), HeadParse::kComplete) << text;
    return head;
}

TEST(JudgeSeedAnswer, FollowsTheSeedRules) {
    // Bytes 1000 to 5999 of a file that starts at a piece boundary (32768) of a 1 MiB torrent.
    SeedAsk ask;
    ask.offset = 1000;
    ask.size = 5000;
    ask.fileStart = 32768;
    ask.pieceLength = 32768;
    // 1 << 20 is 1048576, and less the file start of 32768 that leaves 1015808 bytes. The row for
    // a file past the torrent's end announces one byte more.
    ask.totalSize = 1 << 20;
    // Written with %20 because it is searched for in the Location header, where the path stands
    // escaped too.
    ask.escapedPath = "Data/a%20b.bin";
    ask.folderUrl = true;
    SeedAsk inside = ask;  // the same range of a file that starts inside a piece
    // 40000 % 32768 is 7232, so the file begins inside a piece and a whole-file answer is refused,
    // though the same answer is taken for `ask`.
    inside.fileStart = 40000;
    SeedAsk fileUrl = ask;  // a seed whose URL names the file
    // With a file URL the location is taken whole as the new seed; with a folder URL the file's
    // path is cut off its end.
    fileUrl.folderUrl = false;

    // Each row points at one of the three requests above, which must outlive the table. The range
    // rows sit around the limit: the last byte needed is 1000 + 5000 - 1 = 5999, so 1000-5998 only
    // closes the connection, and so does 0-5999, which covers the bytes but starts elsewhere. A
    // whole file of 5999 bytes is likewise one short of the 6000 needed.
    const struct {
        const char* what;
        std::string head;
        const SeedAsk* ask;
        SeedVerdict verdict;
        std::string reason;
        std::string seedError;
        int64_t skip;
        std::string target;
        uint64_t retry;
    } cases[] = {
        {"the range asked for", "HTTP/1.1 206 X\r\nContent-Range: bytes 1000-5999/9000\r\n\r\n", &ask,
         SeedVerdict::kBody, "", "", 0, "", 0},
        {"a range reaching further", "HTTP/1.1 206 X\r\nContent-Range: bytes 1000-8999/9000\r\n\r\n", &ask,
         SeedVerdict::kBody, "", "", 0, "", 0},
        {"a range starting elsewhere", "HTTP/1.1 206 X\r\nContent-Range: bytes 0-5999/9000\r\n\r\n", &ask,
         SeedVerdict::kClose, "invalid HTTP range", "", 0, "", 0},
        {"a range ending short", "HTTP/1.1 206 X\r\nContent-Range: bytes 1000-5998/9000\r\n\r\n", &ask,
         SeedVerdict::kClose, "invalid HTTP range", "", 0, "", 0},
        {"a range backwards", "HTTP/1.1 206 X\r\nContent-Range: bytes 10-5/100\r\n\r\n", &ask,
         SeedVerdict::kRemove, "invalid HTTP range", "Server returned invalid range values.", 0, "", 0},
        {"no Content-Range", "HTTP/1.1 206 X\r\n\r\n", &ask, SeedVerdict::kRemove, "invalid HTTP range",
         "Server returned invalid range values.", 0, "", 0},
        {"the whole file at a piece boundary", "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n", &ask,
         SeedVerdict::kBody, "", "", 1000, "", 0},
        {"a whole file too short", "HTTP/1.1 200 OK\r\nContent-Length: 5999\r\n\r\n", &ask,
         SeedVerdict::kClose, "invalid HTTP range", "", 0, "", 0},
        {"a whole file past the torrent's end",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string((1 << 20) - 32768 + 1) + "\r\n\r\n", &ask,
         SeedVerdict::kRemove, "invalid HTTP range", "Server doesn't seem to support ranged requests.", 0, "",
         0},
        {"a whole file starting inside a piece", "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n", &inside,
         SeedVerdict::kRemove, "invalid HTTP range", "Server doesn't seem to support ranged requests.", 0, "",
         0},
        {"a whole file of no length", "HTTP/1.1 200 OK\r\n\r\n", &ask, SeedVerdict::kRemove,
         "invalid HTTP range", "Server doesn't seem to support ranged requests.", 0, "", 0},
        {"a refusal with its wait", "HTTP/1.1 503 Busy\r\nRetry-After: 45\r\n\r\n", &ask,
         SeedVerdict::kRefused, "503 Busy", "503 Busy", 0, "", 45},
        {"a refusal waiting no time", "HTTP/1.1 404 Not Found\r\nRetry-After: 0\r\n\r\n", &ask,
         SeedVerdict::kRefused, "404 Not Found", "404 Not Found", 0, "", 300},
        {"a redirection to the file elsewhere",
         "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.2:8443/m/Data/a%20b.bin\r\n\r\n", &ask,
         SeedVerdict::kRedirect, "redirecting", "", 0, "https://127.0.0.2:8443/m/", 0},
        {"a redirection of a file URL", "HTTP/1.1 301 Moved\r\nLocation: http://h/other.bin\r\n\r\n",
         &fileUrl, SeedVerdict::kRedirect, "redirecting", "", 0, "http://h/other.bin", 0},
        {"a redirection naming no such file", "HTTP/1.1 302 Found\r\nLocation: http://h/x.bin\r\n\r\n", &ask,
         SeedVerdict::kRemove, "invalid redirection", "", 0, "", 0},
        {"a redirection with no location", "HTTP/1.1 302 Found\r\n\r\n", &ask, SeedVerdict::kRemove,
         "missing location header", "", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SeedJudgement judged = JudgeSeedAnswer(Head(c.head), *c.ask);
        EXPECT_EQ(judged.verdict, c.verdict);
        EXPECT_EQ(judged.reason, c.reason);
        EXPECT_EQ(judged.seedError, c.seedError);
        // The skip counts only when a body is read: 0 for a ranged answer, the offset of 1000 for
        // a whole file.
        if (c.verdict == SeedVerdict::kBody) {
            EXPECT_EQ(judged.skip, c.skip);
        }
        EXPECT_EQ(judged.target, c.target);
        // The wait belongs to refusals alone; in other rows the 0 is a filler and is not compared.
        if (c.verdict == SeedVerdict::kRefused) {
            EXPECT_EQ(judged.retryAfterS, c.retry);
        }
    }
}

}  // namespace
}  // namespace Shared::BitTorrent
