// Fuzzes the reading of HTTP responses as direct seeds and the tracker client
// see them: the head as one buffer (the tracker) and line by line as the
// seeds' HTTP client hands it over, the status line, the headers, the
// Content-Range of a ranged answer and the seed rules' verdict on the head for
// a few requests (inside a file, at a piece boundary, over https).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Agent/BitTorrent/HttpResponseHead.h"
#include "Agent/BitTorrent/SeedAnswer.h"

namespace {

using namespace Shared::BitTorrent;

void Judge(const HttpResponseHead& head) {
    SeedAsk asks[3];
    asks[0].offset = 1000, asks[0].size = 5000, asks[0].fileStart = 32768, asks[0].pieceLength = 32768;
    asks[0].totalSize = 1 << 20, asks[0].escapedPath = "Data/a%20b.bin", asks[0].folderUrl = true;
    asks[1] = asks[0];
    asks[1].fileStart = 4000, asks[1].folderUrl = false;
    asks[2] = asks[0];
    asks[2].offset = 0, asks[2].size = 1, asks[2].escapedPath.clear();
    for (const SeedAsk& ask : asks) {
        const SeedJudgement judged = JudgeSeedAnswer(head, ask);
        if (judged.verdict == SeedVerdict::kBody &&
            (judged.skip < 0 || judged.bodyLength < judged.skip + ask.size || judged.skip > ask.offset))
            __builtin_trap();  // a body that cannot hold the range is never taken
        if (judged.verdict == SeedVerdict::kRefused && judged.retryAfterS < 1) __builtin_trap();
        if (judged.verdict != SeedVerdict::kBody && judged.reason.empty()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HttpResponseHead head;
    const HeadParse result = ParseResponseHead(text, &head);
    if (result == HeadParse::kComplete) {
        if (head.length > text.size() || head.length > kMaxResponseHead) __builtin_trap();
        if (head.status < 100 || head.status > 999) __builtin_trap();
        (void)head.ContentLength();
        if (const std::string* range = head.Header("content-range")) {
            int64_t first = 0, last = 0;
            if (ParseContentRange(*range, &first, &last) && (first < 0 || last < 0)) __builtin_trap();
        }
        Judge(head);
    } else if (result == HeadParse::kIncomplete && text.size() > kMaxResponseHead) {
        __builtin_trap();  // an endless head is refused, not waited for
    }

    // Line by line, as curl hands the head over: interim heads are passed over.
    HeadCollector collector;
    HttpResponseHead lined;
    std::string_view rest = text;
    size_t fed = 0;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        fed += line.size();
        const HeadParse step = collector.Add(line, &lined);
        if (step == HeadParse::kInvalid) break;
        if (step == HeadParse::kComplete) {
            if (lined.status < 200 || lined.status > 999) __builtin_trap();
            Judge(lined);
            collector.Reset();
        }
        if (fed > 4 * kMaxResponseHead) break;
    }
    int64_t first = 0, last = 0;
    if (ParseContentRange(text, &first, &last) && (first < 0 || last < 0)) __builtin_trap();
    return 0;
}
