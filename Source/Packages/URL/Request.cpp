#include "Packages/URL/Request.h"

#include <curl/curl.h>
#include <strings.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Packages/URL/DownloadURL.h"

namespace Vexmoor::URL {

namespace {
std::atomic<Deliverable> gDeliverable{Deliverable::Bootstrapper};

bool NeedsEscape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    return std::strchr("\"<>\\^`{|}", c) != nullptr;
}
}  // namespace

void SetDeliverable(Deliverable deliverable) {
    gDeliverable.store(deliverable);
}
Deliverable GetDeliverable() {
    return gDeliverable.load();
}

std::string EscapeURL(const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (text == nullptr) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (NeedsEscape(*p)) {
            out += '%';
            out += kHex[*p >> 4];
            out += kHex[*p & 15];
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

namespace Detail {

namespace {

// The parser of the transport decides what counts as a URL: a scheme and a host.
bool IsParsableURL(const std::string& url) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return false;
    const bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(handle);
    return ok;
}

bool MethodSendsBody(const char* method) {
    if (std::strcmp(method, "POST") == 0 || std::strcmp(method, "PUT") == 0) return true;
    switch (GetDeliverable()) {
        case Deliverable::Agent:
            return std::strcmp(method, "DELETE") == 0;
        case Deliverable::Launcher:
            return true;
        case Deliverable::Bootstrapper:
            break;
    }
    return false;
}

}  // namespace

void SetHeader(Request* request, const std::string& name, const std::string& value) {
    for (auto& header : request->headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            header.second = value;
            return;
        }
    }
    request->headers.emplace_back(name, value);
}

bool BuildRequest(const char* url, DownloadCallback* callback, Request* request) {
    if (url == nullptr || callback == nullptr) return false;
    request->url = EscapeURL(url);
    if (!IsParsableURL(request->url)) return false;

    request->timeoutMs = callback->GetTimeoutMs();
    request->idleTimeout = callback->IsTimeoutIdle();
    const char* method = callback->GetMethod();
    request->method = method != nullptr ? method : "GET";

    const char* postData = callback->GetPostData();
    if (const std::string* binary = callback->GetBinaryBody()) {
        request->body = *binary;
        const char* contentType = callback->GetContentType();
        SetHeader(request, "Content-type", contentType != nullptr ? contentType : "text/html");
    } else if (postData != nullptr && MethodSendsBody(request->method.c_str())) {
        request->body = std::string(postData) + "\r\n";
        const char* contentType = callback->GetContentType();
        SetHeader(request, "Content-type", contentType != nullptr ? contentType : "text/html");
    }

    if (const char* since = callback->GetIfModifiedSince()) SetHeader(request, "If-Modified-Since", since);

    const ByteRange range = callback->GetRange();
    if (range.first != -1 || range.last != -1) {
        if (range.last < range.first) return false;
        // A range without a first byte starts at byte 0: "bytes=-1-99" is no
        // range at all, and servers would send the whole resource.
        const int64_t first = range.first < 0 ? 0 : range.first;
        char text[64];
        std::snprintf(text, sizeof text, "bytes=%" PRId64 "-%" PRId64, first, range.last);
        SetHeader(request, "Range", text);
    }

    const CookiePair cookie = callback->GetCookie();
    if (cookie.name != nullptr && cookie.value != nullptr) {
        SetHeader(request, "Cookie", std::string(cookie.name) + "=" + cookie.value);
    }
    request->useCookieStore = !callback->DisableCookieHandling();
    request->noProxy = callback->IsLocalService();

    const char* authorization = callback->GetAuthorization();
    if (authorization != nullptr && *authorization != 0) SetHeader(request, "Authorization", authorization);

    if (const HeaderMap* headers = callback->GetHeaders()) {
        for (auto it = headers->begin(); it != headers->end(); ++it) {
            // Asked again for every header, as callers expect.
            callback->GetHeaders();
            SetHeader(request, it->first, it->second);
        }
    }

    request->synchronous = callback->IsSynchronous();
    request->callingThread = !request->synchronous && callback->RunsOnCallingThread();
    return true;
}

}  // namespace Detail
}  // namespace Vexmoor::URL
