/*
 * Parses an HTTP response head out of a buffer that may still be filling, keeping no state between
 * calls. ParseResponseHead can be repeated on the grown buffer while it answers kIncomplete; after
 * kComplete, `length` tells where the body starts. Header and ContentLength search what it stored,
 * while ParseContentRange works on a header value alone. Numbers go through ParseDecimal, whose -1
 * means refusal.
 */
#include "Agent/BitTorrent/HttpResponseHead.h"

#include <limits>

namespace Shared::BitTorrent {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

int64_t ParseDecimal(std::string_view text) {
    // An int64_t holds at most 19 decimal digits, so longer text is refused even when the extra
    // digits are leading zeros.
    if (text.empty() || text.size() > 19) return -1;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        // Tested before multiplying, because signed overflow is undefined. After
        // 922337203685477580 a 7 still fits, but an 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

const std::string* HttpResponseHead::Header(std::string_view name) const {
    // The match is exact, so a name with capitals finds nothing. The pointer leads into `headers`
    // and holds only while that vector is unchanged.
    for (const auto& header : headers)
        if (header.first == name) return &header.second;
    return nullptr;
}

int64_t HttpResponseHead::ContentLength() const {
    const std::string* value = Header("content-length");
    return value == nullptr ? -1 : ParseDecimal(*value);
}

HeadParse ParseResponseHead(std::string_view buffer, HttpResponseHead* out) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return buffer.size() > kMaxResponseHead ? HeadParse::kInvalid : HeadParse::kIncomplete;
    if (end + 4 > kMaxResponseHead) return HeadParse::kInvalid;
    *out = HttpResponseHead();
    out->length = end + 4;
    // The last line keeps its CRLF, so each search for a line end below succeeds and the `+ 2`
    // steps stay inside the text.
    std::string_view head = buffer.substr(0, end + 2);

    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + 2);
    // "HTTP/1.x SSS text"
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return HeadParse::kInvalid;
    if (line.size() > 12 && line[12] != ' ') return HeadParse::kInvalid;
    // In "HTTP/1.1 206 Partial Content" the status fills indexes 9 to 11 and the text starts at
    // 13. A sign or letter gives -1, which the next test refuses together with 099.
    const int64_t status = ParseDecimal(line.substr(9, 3));
    if (status < 100) return HeadParse::kInvalid;
    out->status = int(status);
    if (line.size() > 13) out->statusText = std::string(line.substr(13));

    while (!head.empty()) {
        const size_t next = head.find("\r\n");
        const std::string_view field = head.substr(0, next);
        head.remove_prefix(next + 2);
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return HeadParse::kInvalid;
        const std::string_view name = field.substr(0, colon);
        for (char c : name)
            if (c == ' ' || c == '\t') return HeadParse::kInvalid;
        out->headers.emplace_back(Lower(name), std::string(Trim(field.substr(colon + 1))));
    }
    return HeadParse::kComplete;
}

bool ParseContentRange(std::string_view value, int64_t* first, int64_t* last) {
    value = Trim(value);
    if (value.substr(0, 6) != "bytes ") return false;
    value.remove_prefix(6);
    value = Trim(value);
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    const int64_t a = ParseDecimal(value.substr(0, dash));
    // For "0-499/1234" dash is 1 and slash is 5, so the three characters from index 2 give 499.
    const int64_t b = ParseDecimal(value.substr(dash + 1, slash - dash - 1));
    const std::string_view total = value.substr(slash + 1);
    if (a < 0 || b < 0 || (total != "*" && ParseDecimal(total) < 0)) return false;
    *first = a;
    *last = b;
    return true;
}

}  // namespace Shared::BitTorrent
