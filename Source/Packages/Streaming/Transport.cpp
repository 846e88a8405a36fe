/*
 * Serves a byte range by choosing a reader from the URL scheme: a local file is read directly,
 * while HTTP ranges are planned as pieces and downloaded one after another. For each piece a
 * single callback collects the reply in a string per thread, which is then checked for length,
 * verified against its MD5 digests, stripped of them and copied to the caller's buffer. Each
 * attempt must reset the callback and set its range before the download starts, and read the
 * outcome only after completion. A failed piece is retried, and the read fails as a whole when a
 * piece runs out of attempts.
 */
#include "Packages/Streaming/Transport.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/File/File.h"
#include "System/File/FileError.h"
#include "System/Hash/MD5.h"
#include "System/Streaming/FetchSwitch.h"

namespace Vexmoor::Streaming::Transport {

// The object is created on first use and never deleted, so it stays valid while other statics are
// destroyed at process exit.
Settings& GetSettings() {
    static Settings* settings = new Settings;
    return *settings;
}

// The string is borrowed and must outlive the callback. The time-out is copied here, so a later
// change of the settings does not reach an existing callback.
TransportHttpCallback::TransportHttpCallback(std::string* destination, std::size_t expected)
    : destination_(destination), timeoutMs_(GetSettings().timeoutMs) {
    destination_->clear();
    destination_->reserve(expected);
}

URL::CookiePair TransportHttpCallback::GetCookie() {
    if (cookieName_.empty() || cookieValue_.empty()) return {};
    return {cookieName_.c_str(), cookieValue_.c_str()};
}

void TransportHttpCallback::OnResponseHeader(const char* name, const char* value) {
    if (strcasecmp(name, "Content-Range") != 0) return;
    // "bytes first-last/total"
    long long first = -1, last = -1;
    // The start must match exactly, but the end may come earlier. For a request of 100-199, "bytes
    // 100-149/150" passes and "bytes 90-199/500" does not. A reply that is shorter than asked is
    // caught later by the length check in ReadHttp.
    if (std::sscanf(value, "bytes %lld-%lld", &first, &last) == 2)
        rangeChecked_ = first == first_ && last <= last_ && last >= first;
}

bool TransportHttpCallback::OnData(const std::uint8_t* bytes, std::int32_t count) {
    const std::int32_t status = status_.load();
    // A 206 needs its Content-Range accepted before the first body byte arrives. Without that
    // there is no proof of which offset the bytes belong to.
    if ((status == 206 && !rangeChecked_) || (status != 206 && status != 200)) {
        badReply_ = true;
        return false;
    }
    const std::int64_t wanted = last_ - first_ + 1;
    const std::int64_t taken = static_cast<std::int64_t>(destination_->size());
    // The range is already full. Raising overflow_ makes IsCancelled true, which ends the transfer
    // without marking the reply as bad.
    if (taken >= wanted) {
        overflow_ = true;
        return true;
    }
    const std::uint8_t* data = bytes;
    std::int64_t length = count;
    if (status == 200) {
        // The whole resource: drop what lies before the range.
        const std::int64_t position = received_;
        received_ += length;
        if (position + length <= first_) return true;
        // The block straddles the start of the range. With first_ = 100, position = 64 and 50
        // bytes, 36 are dropped and 14 kept.
        if (position < first_) {
            data += first_ - position;
            length -= first_ - position;
        }
    }
    const std::int64_t take = std::min(length, wanted - taken);
    destination_->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(take));
    // A 200 goes on to the end of the resource, so it is stopped as soon as the range is full. A
    // 206 that fits exactly ends by itself and needs no cancelling.
    if (take < length || (status == 200 && taken + take >= wanted)) overflow_ = true;
    return true;
}

void TransportHttpCallback::OnComplete(URL::DownloadResult result) {
    result_ = result;
    const std::int32_t status = status_.load();
    // Cancelled counts as success because the callback cancels its own transfer once it has enough
    // bytes. If the transfer was cancelled earlier, the body is too short and ReadHttp rejects it.
    success_ = !badReply_.load() && (status == 200 || status == 206) &&
               (result == URL::Success || result == URL::Cancelled);
    // Has to come last: the waiting reader looks at the result and the success flag as soon as it
    // wakes.
    completion_->Set();
}

void TransportHttpCallback::SetRange(std::int64_t first, std::int64_t last) {
    first_ = first;
    last_ = last;
}

void TransportHttpCallback::SetCookie(const std::string& name, const std::string& value) {
    cookieName_ = name;
    cookieValue_ = value;
}

// The range, cookie and time-out survive a reset. Clearing rangeChecked_ and status_ matters most,
// since a leftover value would let the next reply pass on the strength of the previous one.
void TransportHttpCallback::Reset() {
    destination_->clear();
    received_ = 0;
    overflow_ = false;
    badReply_ = false;
    rangeChecked_ = false;
    success_ = false;
    status_ = 0;
    result_ = URL::Success;
}

void ResetTransportCallback(TransportHttpCallback* callback) {
    if (callback) callback->Reset();
}

namespace {

constexpr std::int64_t kDigestChars = 32;

// Payload bytes within a stretch of piece file that starts at a block. The digest count is rounded
// up because a short last block has a digest too: with blocks of 100, 182 bytes hold two digests
// and 118 payload bytes.
std::int64_t PayloadOf(std::int64_t localLength, std::int64_t blockSize) {
    const std::int64_t step = blockSize + kDigestChars;
    return localLength - kDigestChars * ((localLength + step - 1) / step);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool ReadLocalFile(const Request& request, void* buffer, std::uint64_t offset, std::int32_t size) {
    File::Handle* handle = nullptr;
    if (!File::Open(request.url.c_str() + 7, 0x1005, &handle)) return false;
    std::uint32_t count = static_cast<std::uint32_t>(size);
    const bool ok = File::ReadAt(handle, buffer, static_cast<std::int64_t>(offset), &count) &&
                    count == static_cast<std::uint32_t>(size);
    File::Close(handle);
    return ok;
}

enum class Failure { NoError, Short, Transfer, Digest, Copied, Unknown };

// The download result selects the wording only for Transfer, but it is recorded with every
// failure. Text beyond 1023 characters is cut.
void ReportFailure(const Request& request, Failure failure, URL::DownloadResult result, std::int32_t status) {
    const char* message = "Unknown error";
    switch (failure) {
        case Failure::NoError:
            message = "DownloadURL failed with no error";
            break;
        case Failure::Short:
            message = "Downloaded smaller than expected";
            break;
        case Failure::Transfer:
            message = result == URL::TimedOut   ? "DownloadURL failed - Timed out"
                      : result == URL::NotFound ? "DownloadURL failed - File not found"
                                                : "DownloadURL failed";
            break;
        case Failure::Digest:
            message = "MD5 check failed";
            break;
        case Failure::Copied:
            message = "Copied smaller than expected";
            break;
        case Failure::Unknown:
            break;
    }
    char text[1024];
    std::snprintf(text, sizeof text, "%s - %s (%d)", message, request.url.c_str(), status);
    File::AddErrorInfo(result, text, 21);
}

bool ReadHttp(const Request& request, void* buffer, std::uint64_t fileSize, std::uint64_t offset,
              std::int32_t size) {
    std::vector<Piece> pieces;
    std::int32_t skip = 0;
    if (!PlanPieces(request, fileSize, offset, size, &pieces, &skip)) {
        ReportFailure(request, Failure::Unknown, URL::Failed, 0);
        return false;
    }
    const std::int32_t blockSize = request.transport ? request.transport->md5Size : 0;
    // Keeps its capacity between reads on the same thread. The callback writes through a pointer
    // to this thread's string, so the target is right whichever thread delivers the data.
    thread_local std::string body;
    std::size_t expected = static_cast<std::size_t>(size);
    // Room for one digest per full block plus two for partly used blocks at the ends: 250 bytes in
    // blocks of 100 reserve 378. It is only an estimate, and the string grows if whole blocks need
    // more.
    if (blockSize > 0)
        expected += static_cast<std::size_t>(size / blockSize) * kDigestChars + 2 * kDigestChars;
    TransportHttpCallback callback(&body, expected);
    const Settings& settings = GetSettings();
    if (!settings.cookieName.empty() && !settings.cookieValue.empty())
        callback.SetCookie(settings.cookieName, settings.cookieValue);

    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t copied = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const Piece& piece = pieces[index];
        Failure failure = Failure::NoError;
        bool done = false;
        // At least one attempt is made, even when attempts is zero or negative.
        for (std::int32_t attempt = 0; attempt < std::max(1, request.attempts) && !done; ++attempt) {
            ResetTransportCallback(&callback);
            callback.SetRange(piece.first, piece.last);
            // A missing server list or a download that does not start uses up an attempt as well.
            // Having no transfer result, it is reported as "failed with no error".
            if (!request.servers ||
                !URL::DownloadFromServerList(request.servers, piece.path.c_str(), &callback, 100)) {
                Thread::Sleep(10);
                failure = Failure::NoError;
                continue;
            }
            if (!settings.synchronous) callback.Completion().Wait();
            if (!callback.Succeeded()) {
                Thread::Sleep(10);
                failure = Failure::Transfer;
                continue;
            }
            // Compares with the stored length, digests included, so it must come before
            // VerifyAndStrip shortens the body.
            if (static_cast<std::int64_t>(body.size()) != piece.last - piece.first + 1) {
                failure = Failure::Short;
                continue;
            }
            if (blockSize > 0 && !VerifyAndStrip(&body, blockSize)) {
                failure = Failure::Digest;
                continue;
            }
            // Only the first piece starts before the wanted offset, so the bytes to drop apply to
            // index 0 alone.
            const std::int64_t from = index == 0 ? skip : 0;
            const std::int64_t available = static_cast<std::int64_t>(body.size()) - from;
            // Bounded by the plan, the space left in the caller's buffer and the bytes received.
            // The lower limit of 0 keeps a negative count from turning into a huge size in memcpy.
            const std::int64_t take = std::max<std::int64_t>(
                0, std::min({std::int64_t{piece.contribution}, size - copied, available}));
            std::memcpy(out + copied, body.data() + from, static_cast<std::size_t>(take));
            copied += take;
            done = true;
        }
        if (!done) {
            ReportFailure(request, failure, callback.Result(), callback.LastStatus());
            return false;
        }
    }
    // Every piece can succeed and still deliver too little, for example when the read extends past
    // the end of the file: 100 bytes at offset 200 of a 250-byte file yield 50.
    if (copied != size) {
        ReportFailure(request, Failure::Copied, callback.Result(), callback.LastStatus());
        return false;
    }
    return true;
}

}  // namespace

// Turns a payload range into ranges of the piece files. With blocks of 100, pieces of 200 and 100
// bytes wanted at offset 150 of a long file, whole blocks 100-299 are needed. With digests that is
// 132-395 on the server. Each piece file holds 264 bytes, giving ".0" bytes 132-263 and ".1" bytes
// 0-131, each contributing 50, with a skip of 50.
bool PlanPieces(const Request& request, std::uint64_t fileSize, std::uint64_t offset, std::int32_t size,
                std::vector<Piece>* pieces, std::int32_t* skip) {
    pieces->clear();
    *skip = 0;
    if (size <= 0) return false;
    const auto first = static_cast<std::int64_t>(offset);
    const std::int64_t last = first + size - 1;
    const Manifests::TransportItem* transport = request.transport;
    // A block size of 0 cannot be planned in blocks: such a file is fetched as stored whole.
    if (!transport || transport->md5Size <= 0) {
        pieces->push_back({request.path, first, last, size});
        return true;
    }
    const std::int64_t block = transport->md5Size;
    const std::int64_t split = transport->splitSize;
    // A piece holds whole blocks; one smaller than a block would plan a request for every few
    // bytes of the block, as many as the manifest's block size claims.
    if (split <= 0 || split < block) return false;
    const std::int64_t o = first % block;
    const std::int64_t blockStart = first - o;
    const std::int64_t serverFirst = blockStart + (blockStart / block) * kDigestChars;
    // The first block boundary after the last wanted byte: 249 gives 300, and 300 gives 400.
    const std::int64_t blockEnd = (last + block) - ((last + block) % block);
    std::int64_t end = blockEnd - 1;
    // The file's last block may be short, so the payload end is clipped, while the digest of that
    // block is still counted in serverLast.
    if (end > static_cast<std::int64_t>(fileSize) - 1) end = static_cast<std::int64_t>(fileSize) - 1;
    const std::int64_t serverLast = end + (blockEnd / block) * kDigestChars;
    const std::int64_t pieceBytes = split + (split / block) * kDigestChars;
    std::int64_t remaining = size;
    for (std::int64_t n = serverFirst / pieceBytes; n <= serverLast / pieceBytes; ++n) {
        Piece piece;
        piece.path = request.path + "." + std::to_string(n);
        piece.first = n == serverFirst / pieceBytes ? serverFirst % pieceBytes : 0;
        piece.last = n == serverLast / pieceBytes ? serverLast % pieceBytes : pieceBytes - 1;
        std::int64_t payload = PayloadOf(piece.last - piece.first + 1, block);
        // The bytes in front of the wanted offset are no contribution. They are the same ones that
        // *skip tells the reader to drop.
        if (pieces->empty()) payload -= o;
        // The last piece may carry its block on past the wanted end, so the contribution is capped
        // at what is still missing.
        piece.contribution =
            static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(payload, remaining)));
        remaining -= piece.contribution;
        pieces->push_back(std::move(piece));
    }
    *skip = static_cast<std::int32_t>(o);
    return true;
}

// Works in place, so a mismatch can leave the body partly compacted. The caller must discard it
// then, as ReadHttp does by resetting before the next attempt.
bool VerifyAndStrip(std::string* body, std::int32_t blockSize) {
    if (body->empty() || blockSize <= 0) return false;
    char* data = body->data();
    const std::size_t total = body->size();
    std::size_t read = 0, write = 0;
    while (read < total) {
        const std::size_t left = total - read;
        // A digest must follow at least one payload byte. This test also keeps the unsigned
        // subtraction below from wrapping around.
        if (left <= static_cast<std::size_t>(kDigestChars)) return false;
        const std::size_t payload =
            std::min(static_cast<std::size_t>(blockSize), left - static_cast<std::size_t>(kDigestChars));
        std::uint8_t digest[16];
        MD5Digest(data + read, payload, digest);
        const char* hex = data + read + payload;
        for (int i = 0; i < 16; ++i) {
            const int value = HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]);
            if (digest[i] != value) return false;
        }
        // Source and target can overlap, hence memmove. The write position never passes the read
        // position, so blocks not yet checked stay intact.
        std::memmove(data + write, data + read, payload);
        write += payload;
        read += payload + static_cast<std::size_t>(kDigestChars);
    }
    body->resize(write);
    return true;
}

// The off switch is tested first and so stops local reads too. The url only selects the reader:
// HTTP requests are built from the path and the server list.
bool Fetch(const Request& request, void* buffer, std::uint64_t fileSize, std::uint64_t offset,
           std::int32_t size) {
    if (IsFetchDisabled()) return false;
    if (strncasecmp(request.url.c_str(), "file://", 7) == 0)
        return ReadLocalFile(request, buffer, offset, size);
    if (CanRead(request.url.c_str())) return ReadHttp(request, buffer, fileSize, offset, size);
    return false;
}

bool CanRead(const char* location) {
    return location &&
           (strncasecmp(location, "file://", 7) == 0 || strncasecmp(location, "http://", 7) == 0 ||
            strncasecmp(location, "https://", 8) == 0);
}

}  // namespace Vexmoor::Streaming::Transport
