// The one interface through which every HTTP transfer is described and
// received. A caller derives from DownloadCallback, overrides the hooks it
// needs and hands the object to DownloadURL (DownloadURL.h). The transfer asks
// the callback for the request (method, body, headers, range, time-out, mode)
// and reports the response through it (status, selected headers, body blocks
// and exactly one final result). The callback must outlive its transfer.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Vexmoor::URL {

// Final result of a transfer.
enum DownloadResult : int32_t {
    Success = 0,       // the body was delivered completely
    Failed = 1,        // any other failure
    TimedOut = 2,      // nothing arrived within the time-out
    NotFound = 3,      // HTTP 404
    NotModified = 4,   // HTTP 304
    Refused = 5,       // OnData returned false
    Forbidden = 6,     // HTTP 403
    HostNotFound = 7,  // name lookup failed
    NotConnected = 8,  // no connection could be made, or it was lost
    Cancelled = 9,     // IsCancelled answered true after a body block
    BadRequest = 10,   // HTTP 400
};

// True for the results that count against a server (1, 2, 3, 6, 7, 8).
bool IsServerFailure(DownloadResult result);

// Inclusive byte range; {-1, -1} is the whole resource.
struct ByteRange {
    int64_t first = -1;
    int64_t last = -1;
};

// One cookie to send; sent only when both texts are non-null.
struct CookiePair {
    const char* name = nullptr;
    const char* value = nullptr;
};

using HeaderMap = std::map<std::string, std::string>;

class DownloadCallback {
public:
    virtual ~DownloadCallback() = default;

    // "If-Modified-Since" value; null sends no header.
    virtual const char* GetIfModifiedSince() { return nullptr; }
    // Without post data: true asks for "GET", false for "HEAD".
    virtual bool WantsBody() { return true; }
    // "Last-Modified" of a 2xx response.
    virtual void OnLastModified(const char* /*text*/) {}
    // "Content-Length" of a 2xx response.
    virtual void OnContentLength(int64_t /*length*/) {}
    // Every header of a 2xx response, after the two above.
    virtual void OnResponseHeader(const char* /*name*/, const char* /*value*/) {}
    // A 2xx response arrived; called before its headers are reported.
    virtual void OnSuccessResponse() {}
    // The reason text of every response's status line ("Forbidden"), just before its code.
    virtual void OnStatusText(const char* /*text*/) {}
    // Status code of every response; -1 when the answer is not HTTP.
    virtual void OnStatusCode(int32_t /*status*/) {}
    // Time-out in milliseconds (0: none): the longest the whole transfer may take, connect, send
    // and the whole reply, however the bytes trickle in.
    virtual uint32_t GetTimeoutMs() { return 60000; }
    // True turns the time-out into the longest the transfer may go without receiving anything:
    // for bulk data (whole files, storage ranges) whose length no fixed time can bound. A peer
    // that sends a byte now and then holds such a transfer until the caller cancels it.
    virtual bool IsTimeoutIdle() { return false; }
    virtual ByteRange GetRange() { return {}; }
    // "Authorization" value; null or empty sends no header.
    virtual const char* GetAuthorization() { return nullptr; }
    // Further headers, sent in key order; must return the same map on every call.
    virtual const HeaderMap* GetHeaders() { return nullptr; }
    // Asked after every body block of an asynchronous transfer; true ends it with 9.
    virtual bool IsCancelled() { return false; }
    // Asked about every 10 ms while a transfer runs, also while nothing arrives; true ends
    // it with 9 at once (a stop that must not wait for the server).
    virtual bool IsStopRequested() { return false; }
    // True: the transfer runs to its end on the calling thread.
    virtual bool IsSynchronous() { return false; }
    // Called by DownloadURL after a synchronous transfer has ended.
    virtual void WaitForCompletion() {}
    // True: an asynchronous transfer (its body handed over block by block) that runs on the
    // calling thread, over connections that thread keeps, and has ended when DownloadURL
    // returns; for a caller that would only wait for it, which spares it the two thread
    // wake-ups of the download thread.
    virtual bool RunsOnCallingThread() { return false; }
    // Request body; non-null also makes the default method "POST".
    virtual const char* GetPostData() { return nullptr; }
    // A request body of any bytes, sent exactly as given (no CR LF added); non-null takes the
    // place of GetPostData, and the method must be given by GetMethod.
    virtual const std::string* GetBinaryBody() { return nullptr; }
    // "Content-type" sent with a body; null means "text/html".
    virtual const char* GetContentType() { return nullptr; }
    // "POST" with post data, else "GET" or "HEAD" by WantsBody.
    virtual const char* GetMethod();
    // Marks callbacks that talk to the local service; their transfers never use a proxy.
    virtual bool IsLocalService() { return false; }
    virtual CookiePair GetCookie() { return {}; }
    // True: the process-wide cookie store is neither read nor written.
    virtual bool DisableCookieHandling() { return false; }
    // One block of body bytes; false ends the transfer with 5.
    virtual bool OnData(const uint8_t* bytes, int32_t length) = 0;
    // Exactly once per started transfer. The object may be destroyed inside.
    virtual void OnComplete(DownloadResult result) = 0;
};

}  // namespace Vexmoor::URL
