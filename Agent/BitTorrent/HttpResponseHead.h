// The head of an HTTP/1.1 response as the tracker client and the direct-seed
// connections read it: status line, headers (names folded to lower case) and
// the byte range of a 206 answer. Text from the network: every reading is
// bounded by the buffer and refuses what it cannot read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Shared::BitTorrent {

// A head longer than this is refused rather than buffered.
inline constexpr size_t kMaxResponseHead = 64 * 1024;

struct HttpResponseHead {
    int status = 0;
    std::string statusText;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case name, trimmed value
    size_t length = 0;                                         // bytes of the head, blank line included

    // The first header of that (lower-case) name; null when absent.
    const std::string* Header(std::string_view name) const;
    // "content-length" as a number; -1 when absent or no decimal number.
    int64_t ContentLength() const;
};

enum class HeadParse { kIncomplete, kComplete, kInvalid };

// Reads the head at the start of `buffer`. kIncomplete: the blank line has not come yet.
HeadParse ParseResponseHead(std::string_view buffer, HttpResponseHead* out);

// Reads "bytes <first>-<last>/<total or *>". False when the text is of another form or a
// number does not fit; the order of first and last is left to the caller.
bool ParseContentRange(std::string_view value, int64_t* first, int64_t* last);

// A non-negative decimal number filling the whole text; -1 otherwise (or on overflow).
int64_t ParseDecimal(std::string_view text);

}  // namespace Shared::BitTorrent
