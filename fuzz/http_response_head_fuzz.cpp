// Fuzzes the reading of HTTP response heads as direct seeds and the tracker
// client see them: the status line, the headers and the Content-Range of a
// ranged answer. The input is the start of a response stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Agent/BitTorrent/HttpResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Shared::BitTorrent;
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
        (void)head.Header("location");
        (void)head.Header("retry-after");
    } else if (result == HeadParse::kIncomplete && text.size() > kMaxResponseHead) {
        __builtin_trap();  // an endless head is refused, not waited for
    }
    int64_t first = 0, last = 0;
    if (ParseContentRange(text, &first, &last) && (first < 0 || last < 0)) __builtin_trap();
    return 0;
}
