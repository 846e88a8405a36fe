/*
 * Turns a web seed's reply into a decision in two steps. HeadCollector gathers the head's lines
 * until the blank line and has them parsed; JudgeSeedAnswer then weighs the finished head against
 * the range asked for. The collector keeps text between calls, while the judgement depends on its
 * arguments alone.
 */
#include "Agent/BitTorrent/SeedAnswer.h"

namespace Shared::BitTorrent {

HeadParse HeadCollector::Add(std::string_view line, HttpResponseHead* out) {
    // Tested before appending, so the stored text stays within the limit. This return and the bare
    // line feed one keep the text, so Reset() is needed before another head.
    if (text_.size() + line.size() > kMaxResponseHead) return HeadParse::kInvalid;
    text_.append(line);
    // A line ends with CR LF; one that does not (a bare LF) cannot be read by the head's rules.
    if (text_.size() < 2 || text_.compare(text_.size() - 2, 2, "\r\n") != 0) {
        if (!text_.empty() && text_.back() == '\n') return HeadParse::kInvalid;
        return HeadParse::kIncomplete;
    }
    if (line != "\r\n") return HeadParse::kIncomplete;
    const HeadParse parsed = ParseResponseHead(text_, out);
    // Cleared whatever the parse gave, so the final head after an interim 1xx starts from nothing.
    text_.clear();
    if (parsed == HeadParse::kComplete && out->status < 200) return HeadParse::kIncomplete;
    // The blank line has come: a head that still cannot be read is no head.
    return parsed == HeadParse::kComplete ? HeadParse::kComplete : HeadParse::kInvalid;
}

SeedJudgement JudgeSeedAnswer(const HttpResponseHead& head, const SeedAsk& ask) {
    SeedJudgement out;
    const int status = head.status;
    const bool accepted = status == 200 || status == 206 || (status >= 300 && status <= 399);
    if (!accepted) {
        int64_t retry = -1;
        if (const std::string* after = head.Header("retry-after")) retry = ParseDecimal(*after);
        // A missing header leaves -1, and 0 is no usable wait either; both become 300 seconds,
        // while 45 stays 45.
        if (retry < 1) retry = 300;
        out.verdict = SeedVerdict::kRefused;
        out.retryAfterS = uint64_t(retry);
        out.seedError = std::to_string(status) + " " + head.statusText;
        out.reason = out.seedError;
        return out;
    }
    if (status >= 300) {
        const std::string* location = head.Header("location");
        if (location == nullptr || location->empty()) {
            out.verdict = SeedVerdict::kRemove;
            out.reason = "missing location header";
            return out;
        }
        std::string target = *location;
        if (ask.folderUrl) {
            // The location names the file: the seed is the part before the file's path.
            const size_t cut = target.rfind(ask.escapedPath);
            // The empty path needs its own test, because rfind finds an empty string at the end
            // instead of returning npos.
            if (ask.escapedPath.empty() || cut == std::string::npos) {
                out.verdict = SeedVerdict::kRemove;
                out.reason = "invalid redirection";
                return out;
            }
            target.resize(cut);
        }
        out.verdict = SeedVerdict::kRedirect;
        out.target = target;
        out.reason = "redirecting";
        return out;
    }
    if (status == 206) {
        int64_t first = -1, last = -1;
        const std::string* range = head.Header("content-range");
        if (range == nullptr || !ParseContentRange(*range, &first, &last) || last < first) {
            out.verdict = SeedVerdict::kRemove;
            out.seedError = "Server returned invalid range values.";
            out.reason = "invalid HTTP range";
            return out;
        }
        // The range may reach further than asked but must start exactly at the offset. For offset
        // 1000 and size 5000 the last byte must be 5999 or later, as `last` is inclusive.
        if (first != ask.offset || last < ask.offset + ask.size - 1) {
            out.verdict = SeedVerdict::kClose;
            out.reason = "invalid HTTP range";
            return out;
        }
        out.verdict = SeedVerdict::kBody;
        out.bodyLength = last - first + 1;
        return out;
    }
    // A whole file: taken when it starts on a piece boundary and ends inside the torrent.
    const int64_t length = head.ContentLength();
    // The piece length is tested before the modulo, which would otherwise divide by zero. A
    // negative length means no usable Content-Length.
    if (length < 0 || ask.pieceLength <= 0 || ask.fileStart % ask.pieceLength != 0 ||
        length > ask.totalSize - ask.fileStart) {
        out.verdict = SeedVerdict::kRemove;
        out.seedError = "Server doesn't seem to support ranged requests.";
        out.reason = "invalid HTTP range";
        return out;
    }
    if (length < ask.offset + ask.size) {
        out.verdict = SeedVerdict::kClose;
        out.reason = "invalid HTTP range";
        return out;
    }
    out.verdict = SeedVerdict::kBody;
    out.bodyLength = length;
    // The body starts at the file's first byte, so everything before the asked offset is read and
    // dropped.
    out.skip = ask.offset;
    return out;
}

}  // namespace Shared::BitTorrent
