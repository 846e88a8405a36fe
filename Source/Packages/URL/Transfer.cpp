/*
 * Runs one HTTP request through libcurl and reports it to a DownloadCallback. Setup turns the
 * Request into an easy handle; then RunHere drives it on the calling thread, or another driver
 * does so through the same marks and checks. Header lines are gathered until a response is final,
 * Classify reports its status and headers, and body data follows, either passed on at once or held
 * back until the end for synchronous requests. A result decided inside a curl callback is kept in
 * ended_, and Finish prefers it to curl's own code when it makes the single OnComplete call.
 */
#include "Packages/URL/Transfer.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Packages/URL/DownloadURL.h"
#include "System/Time/Time.h"

namespace Vexmoor::URL::Detail {

namespace {

// The process-wide cookie store that transfers share unless they opt out.
struct CookieStore {
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by curl's own enumeration, so that locking
    // one kind does not block the others.
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

CookieStore* gCookies = nullptr;  // made once, kept for the life of the process

// The access mode is ignored: readers lock exclusively too, as std::mutex has no shared mode.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* store) {
    static_cast<CookieStore*>(store)->locks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void* store) {
    static_cast<CookieStore*>(store)->locks[data].unlock();
}

std::once_flag gCurlOnce;

constexpr long kMaxRedirects = 20;
constexpr long kBufferSize = 256 * 1024;
constexpr long kPollMs = 10;

// Works on a pointer range because curl's header data is not null-terminated. The line end is cut
// off along with the blanks: " 12" followed by CR LF gives "12".
std::string Trim(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
    return std::string(begin, end);
}

// Called for statuses outside 200 to 299. Codes without a case of their own, such as 401 or 500,
// become Failed.
DownloadResult MapStatus(long status) {
    switch (status) {
        case 304:
            return NotModified;
        case 400:
            return BadRequest;
        case 403:
            return Forbidden;
        case 404:
            return NotFound;
        default:
            return Failed;
    }
}

// 300 and 304 are left out and count as final answers. A listed status without a Location header
// is final too, as OnHeaderLine checks for both.
bool IsFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Must run before gCookies is read. call_once makes later callers wait until the store is
// complete, and the lock functions are set before a transfer can use the share.
void EnsureCurl() {
    std::call_once(gCurlOnce, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* store = new CookieStore;
        store->share = curl_share_init();
        if (store->share != nullptr) {
            curl_share_setopt(store->share, CURLSHOPT_LOCKFUNC, LockShare);
            curl_share_setopt(store->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
            curl_share_setopt(store->share, CURLSHOPT_USERDATA, store);
            curl_share_setopt(store->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
        gCookies = store;
    });
}

// Stopping from inside a callback makes curl report a write error, which would become Failed here;
// Finish therefore looks at ended_ first.
DownloadResult MapCurlError(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return Success;
        case CURLE_OPERATION_TIMEDOUT:
            return TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HostNotFound;
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return NotConnected;
        case CURLE_REMOTE_ACCESS_DENIED:
            return Forbidden;
        default:
            return Failed;
    }
}

Transfer::Transfer(DownloadCallback* callback, Request request)
    : callback_(callback), request_(std::move(request)) {}

Transfer::~Transfer() {
    // The easy handle goes first, since curl does not copy the header list and the handle still
    // points to it.
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(headerList_);
}

bool Transfer::Setup() {
    EnsureCurl();
    easy_ = curl_easy_init();
    if (easy_ == nullptr) return false;
    CURL* e = easy_;
    curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    // Keeps curl from using signals, which would affect the whole process when transfers run on
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed inside curl, so OnHeaderLine sees the headers of several responses in
    // one transfer.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
    // A proxy named by the environment must not stand between a client and the local Agent.
    if (request_.noProxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::HeaderThunk);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::WriteThunk);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    caFile_ = GetExtraCertificateAuthorities();
    if (!caFile_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile_.c_str());

    const std::string& method = request_.method;
    if (request_.body) {
        // curl keeps this pointer instead of copying the bytes, so request_.body must stay
        // unchanged until the transfer is over.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.body->data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
        // POSTFIELDS already implies POST; another method with a body needs its name set on top.
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    bool hasExpect = false;
    for (const auto& [name, value] : request_.headers) {
        if (strcasecmp(name.c_str(), "Expect") == 0) hasExpect = true;
        // "Name;" is how curl sends a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // No "100-continue" round trip before bodies.
    if (!hasExpect) headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);

    // The store exists even when curl could not create the share; the transfer then runs without
    // shared cookies.
    if (request_.useCookieStore && gCookies != nullptr && gCookies->share != nullptr) {
        curl_easy_setopt(e, CURLOPT_SHARE, gCookies->share);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    return true;
}

void Transfer::MarkStarted() {
    // Sets both times, so that an idle time-out also covers the wait for the first header.
    startedAt_ = lastActivity_ = Vexmoor::Time::GetNanoseconds();
}

void Transfer::MarkActive() {
    lastActivity_ = Vexmoor::Time::GetNanoseconds();
}

bool Transfer::IsPastTimeout() const {
    if (request_.timeoutMs == 0) return false;
    const uint64_t now = Vexmoor::Time::GetNanoseconds();
    const uint64_t since = request_.idleTimeout ? lastActivity_ : startedAt_;
    // The multiplication is done in 64 bits: 60000 ms is 60,000,000,000 ns, too much for 32 bits.
    return now - since > uint64_t(request_.timeoutMs) * 1'000'000u;
}

uint32_t Transfer::NextPollMs() const {
    // A deadline shorter than the poll is not overrun by a whole poll.
    if (request_.timeoutMs == 0 || request_.timeoutMs >= uint32_t(kPollMs)) return uint32_t(kPollMs);
    return std::max<uint32_t>(1, request_.timeoutMs);
}

bool Transfer::IsStopRequested() const {
    return callback_ != nullptr && callback_->IsStopRequested();
}

size_t Transfer::HeaderThunk(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnHeaderLine(data, size * count);
}

size_t Transfer::WriteThunk(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnBody(data, size * count);
}

size_t Transfer::OnHeaderLine(const char* data, size_t length) {
    MarkActive();
    if (ended_) return 0;
    const char* end = data + length;
    if (length >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {
        // A new status line starts a new response, so headers gathered from an interim answer or a
        // redirect must not reach the callback.
        responseHeaders_.clear();
        sawLocation_ = false;
        // "HTTP/1.1 403 Forbidden": the text after the code.
        const std::string line = Trim(data, end);
        const size_t code = line.find(' ');
        const size_t text = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
        // In "HTTP/1.1 403 Forbidden" the blanks are at 8 and 12, and the text is "Forbidden".
        // "HTTP/2 200" has no second blank and gives an empty text.
        statusText_ = text == std::string::npos ? std::string() : line.substr(text + 1);
        return length;
    }
    const std::string line = Trim(data, end);
    if (!line.empty()) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = Trim(line.data(), line.data() + colon);
            std::string value = Trim(line.data() + colon + 1, line.data() + line.size());
            // Remembered because a redirect status alone does not tell whether curl will go on to
            // another response.
            if (strcasecmp(name.c_str(), "Location") == 0) sawLocation_ = true;
            responseHeaders_.emplace_back(std::move(name), std::move(value));
        }
        return length;
    }

    // End of one response's headers.
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return length;  // interim answer
    if (IsFollowedRedirect(status) && sawLocation_) {
        if (received_) std::fputs("ERROR: URL redirected after some data was received!\n", stderr);
        return length;
    }
    // Returning 0 instead of the length makes curl abort the transfer, so the body of an error
    // answer is not delivered.
    return Classify(status) ? length : 0;
}

// Reports the final response in a fixed order: status text, status code, then for 2xx the success
// call, date and length, and last the full set of headers. On false, ended_ holds the result,
// which Finish relies on when it dereferences it.
bool Transfer::Classify(long status) {
    classified_ = true;
    if (status <= 0) {
        callback_->OnStatusCode(-1);
        ended_ = Failed;
        return false;
    }
    callback_->OnStatusText(statusText_.c_str());
    callback_->OnStatusCode(static_cast<int32_t>(status));
    if (status < 200 || status > 299) {
        ended_ = MapStatus(status);
        return false;
    }
    callback_->OnSuccessResponse();
    for (const auto& [name, value] : responseHeaders_) {
        if (strcasecmp(name.c_str(), "Last-Modified") == 0) {
            callback_->OnLastModified(value.c_str());
        } else if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            callback_->OnContentLength(std::strtoll(value.c_str(), nullptr, 10));
        }
    }
    // A separate pass, so that the length and date are known before the first general header;
    // those two are passed on again here.
    for (const auto& [name, value] : responseHeaders_)
        callback_->OnResponseHeader(name.c_str(), value.c_str());
    return true;
}

size_t Transfer::OnBody(const char* data, size_t length) {
    MarkActive();
    if (ended_) return 0;
    // Covers body data that arrives without a final header block having been classified.
    if (!classified_) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (!Classify(status)) return 0;
    }
    if (length == 0) return 0;
    received_ = true;
    if (request_.synchronous) {
        synchronousBody_.append(data, length);
        return length;
    }
    // curl's blocks are at most CURLOPT_BUFFERSIZE, well inside 32 bits.
    const bool accepted =
        callback_->OnData(reinterpret_cast<const uint8_t*>(data), static_cast<int32_t>(length));
    // Checked before `accepted`, so that a callback that cancels and also refuses the data is
    // reported as Cancelled, not Refused.
    if (callback_->IsCancelled()) {
        ended_ = Cancelled;
        return 0;
    }
    if (!accepted) {
        ended_ = Refused;
        return 0;
    }
    return length;
}

// An empty body still produces one OnData call, with length 0. A body of 3,000,000,000 bytes is
// sent as 2,147,483,647 and then 852,516,353.
void Transfer::DeliverSynchronousBody() {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(synchronousBody_.data());
    size_t left = synchronousBody_.size();
    bool accepted = true;
    // One block, unless the body does not fit a signed 32-bit length.
    do {
        const size_t piece = std::min<size_t>(left, INT32_MAX);
        accepted = callback_->OnData(bytes, static_cast<int32_t>(piece));
        bytes += piece;
        left -= piece;
    } while (accepted && left > 0);
    ended_ = accepted ? Success : Refused;
}

// May run once for each transfer, and not after FailUnstarted, because both use up callback_. The
// first match decides: after a 404, ended_ is NotFound although curl reports a write error.
DownloadResult Transfer::Finish(CURLcode code, bool timedOut) {
    DownloadResult result;
    if (ended_) {
        result = *ended_;
    } else if (timedOut) {
        result = TimedOut;
    } else if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL) {
        // An answer that is not HTTP, or a redirect to a scheme we do not follow.
        if (!classified_) callback_->OnStatusCode(-1);
        result = Failed;
    } else if (code != CURLE_OK) {
        result = MapCurlError(code);
    } else if (!classified_) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        result = Classify(status) ? Success : *ended_;
        if (result == Success && request_.synchronous) {
            DeliverSynchronousBody();
            result = *ended_;
        }
    } else if (request_.synchronous) {
        DeliverSynchronousBody();
        result = *ended_;
    } else {
        result = Success;
    }
    synchronousBody_.clear();
    synchronousBody_.shrink_to_fit();
    DownloadCallback* callback = callback_;
    // Cleared before the final call, so that this object no longer refers to the callback once
    // OnComplete has run; IsStopRequested accepts the null.
    callback_ = nullptr;
    callback->OnComplete(result);
    return result;
}

void Transfer::FailUnstarted() {
    DownloadCallback* callback = callback_;
    callback_ = nullptr;
    callback->OnComplete(Failed);
}

namespace {

// The connections of the calling-thread transfers of one thread, kept between its transfers
// as the download thread keeps its own.
struct CallingThreadMulti {
    CURLM* multi = nullptr;
    // Runs when the thread ends and closes the connections kept for it.
    ~CallingThreadMulti() {
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

}  // namespace

// Needs a successful Setup. A transfer that cannot be added to the multi handle still gets its
// OnComplete, through FailUnstarted.
DownloadResult Transfer::RunHere() {
    thread_local CallingThreadMulti kept;
    const bool keep = request_.callingThread;
    if (keep && kept.multi == nullptr) kept.multi = curl_multi_init();
    CURLM* multi = keep ? kept.multi : curl_multi_init();
    if (multi == nullptr || curl_multi_add_handle(multi, easy_) != CURLM_OK) {
        if (multi != nullptr && !keep) curl_multi_cleanup(multi);
        FailUnstarted();
        return Failed;
    }
    MarkStarted();
    CURLcode code = CURLE_OK;
    bool done = false;
    bool timedOut = false;
    while (!done) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                // Copied out at once, because the message becomes invalid when the handle is
                // removed below.
                code = message->data.result;
                done = true;
            }
        }
        // Completion is checked before stop and time-out, so a transfer that ended in this round
        // keeps its real result.
        if (done) break;
        if (IsStopRequested()) {
            MarkCancelled();
            break;
        }
        if (IsPastTimeout()) {
            timedOut = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, int(NextPollMs()), nullptr);
    }
    // Removed before Finish, so that a kept multi handle is free again when OnComplete runs. The
    // easy handle lives on, and Finish can still ask it for the status.
    curl_multi_remove_handle(multi, easy_);
    if (!keep) curl_multi_cleanup(multi);
    return Finish(code, timedOut);
}

}  // namespace Vexmoor::URL::Detail
