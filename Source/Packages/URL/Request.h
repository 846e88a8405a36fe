// The request of one transfer, read from its callback in the documented
// order. Kept apart from the transport so that every rule of the request can
// be seen in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Packages/URL/DownloadCallback.h"

namespace Vexmoor::URL::Detail {

struct Request {
    std::string url;  // escaped and checked
    std::string method;
    std::optional<std::string> body;                           // sent bytes, CR LF included
    std::vector<std::pair<std::string, std::string>> headers;  // in sending order, names unique
    uint32_t timeoutMs = 60000;
    bool idleTimeout = false;  // the time-out counts from the last byte, not from the start
    bool useCookieStore = true;
    bool noProxy = false;  // the local service: never through a proxy
    bool synchronous = false;
    bool callingThread = false;  // asynchronous, but run on the calling thread
};

// Fills the request from the callback. False when the URL cannot be parsed or
// the range is inverted; the callback's OnComplete is never called here.
bool BuildRequest(const char* url, DownloadCallback* callback, Request* request);

// Sets a header, replacing an earlier one of the same name (letter case ignored).
void SetHeader(Request* request, const std::string& name, const std::string& value);

}  // namespace Vexmoor::URL::Detail
