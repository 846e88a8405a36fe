// How a direct seed's answer to one range request is read: the head's lines
// as they come off the connection, then the seed rules' verdict on the head
// (take the body, wait after a refusal, follow a redirection, drop the seed or
// only the connection). Text from the network; no I/O here. Included only
// inside the BitTorrent room.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Agent/BitTorrent/HttpResponseHead.h"

namespace Shared::BitTorrent {

// Gathers a response head line by line (each line with its line end, as the HTTP client hands
// them over). Interim 1xx heads are passed over.
class HeadCollector {
public:
    // kComplete once the blank line ended a head, which `out` then holds; kInvalid for a head
    // that cannot be read or outgrows kMaxResponseHead.
    HeadParse Add(std::string_view line, HttpResponseHead* out);
    void Reset() { text_.clear(); }

private:
    std::string text_;
};

// One range request: bytes [offset, offset + size) of one file of the torrent.
struct SeedAsk {
    int64_t offset = 0;
    int64_t size = 0;
    int64_t fileStart = 0;    // where the file starts in the torrent
    int64_t pieceLength = 1;  // of the torrent
    int64_t totalSize = 0;    // of the torrent
    std::string escapedPath;  // the file's path in the torrent, escaped as in the URL
    bool folderUrl = false;   // the seed's URL names a folder (ends in '/' or has no path)
};

enum class SeedVerdict {
    kBody,      // read the body: `skip` bytes, then the asked range, `bodyLength` in all
    kRefused,   // wait `retryAfterS`; the connection ends
    kRedirect,  // `target` becomes a seed and this one goes
    kRemove,    // the seed goes
    kClose,     // only the connection ends
};

struct SeedJudgement {
    SeedVerdict verdict = SeedVerdict::kClose;
    int64_t bodyLength = 0;
    int64_t skip = 0;
    uint64_t retryAfterS = 0;
    std::string target;
    std::string seedError;  // for the torrent's seed error line; empty for none
    std::string reason;     // why the connection ends
};

// The seed rules' reading of the answer to `ask`.
SeedJudgement JudgeSeedAnswer(const HttpResponseHead& head, const SeedAsk& ask);

}  // namespace Shared::BitTorrent
