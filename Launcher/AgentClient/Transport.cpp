/*
 * Runs all three kinds of request through Perform, which sets up a libcurl handle for the one
 * call, gathers the reply through CollectReply, writes the masked log entry and then reports
 * success or failure. After a failure the caller gives the result and status to ThrowRequestError;
 * after a success it can give the text to ParseJson. The stored token and the two time bounds are
 * shared between threads, the first under a lock and the others as atomics. Perform does not look
 * up the stored token: it sends the one passed to it.
 */
#include "Launcher/AgentClient/Transport.h"

#include <curl/curl.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Results.h"
#include "Shared/Json/Json.h"
#include "System/Log/Log.h"

namespace Kestrin::Transport {

namespace {

// Guards AuthorizationToken, since a string must not be read while another thread assigns to it.
std::mutex g_tokenLock;
std::string AuthorizationToken;
// Both bounds are read when a request is set up, so a change counts for later requests and not for
// one already running.
std::atomic<uint32_t> g_connectMilliseconds{5000};
std::atomic<uint32_t> g_totalMilliseconds{120000};

enum class Verb { Get, Post, Delete };

// body must be given for Post and is not looked at for the other verbs. It has to stay alive and
// unchanged until the transfer ends, because CURLOPT_POSTFIELDS keeps the pointer and copies
// nothing.
bool Perform(Verb verb, const std::string& token, const std::string& url, const std::string* body,
             std::string* reply, int32_t* curlResult, int32_t* httpStatus) {
    int32_t result = CURLE_FAILED_INIT;
    long status = 0;
    // Filled in before anything can fail, so that the early return below reports result 2 and
    // status 0.
    if (curlResult) *curlResult = result;
    if (httpStatus) *httpStatus = 0;
    ReplyBuffer collected;
    CURL* curl = curl_easy_init();
    if (!curl) return false;

    curl_slist* headers = nullptr;
    // curl_slist_append copies the text, so the temporary string may end with this statement.
    if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: " + token).c_str());
    // Turns a status of 400 or more into result 22. Without it a 404 would count as a successful
    // transfer, and the caller would take the error page for a reply.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // none, whatever the environment names
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "kestrin-agent/1.0");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // bounds without SIGALRM on request threads
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectMilliseconds.load()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(g_totalMilliseconds.load()));
    const char* verbText = "GET";
    switch (verb) {
        case Verb::Get:
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            break;
        case Verb::Delete:
            verbText = "DELETE";
            // Replaces only the method's name in the request line; no body is sent.
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        case Verb::Post:
            verbText = "POST";
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
            // With -1 libcurl measures the body by its zero byte. The log entry prints the same C
            // string and so shows what was sent.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, -1L);
            // The Agent speaks HTTP/1.0 and never answers "100-continue".
            headers = curl_slist_append(headers, "Expect:");
            break;
    }
    // Set after the switch because a POST adds to the list, and without a token that addition is
    // the list's first entry. The handle keeps the pointer, so the list may be freed only after
    // the transfer.
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);

    result = int32_t(curl_easy_perform(curl));
    // Asked for after a failure too: result 22 says only that the status was an error, and
    // ThrowRequestError needs to know which.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    double seconds = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &seconds);
    if (curlResult) *curlResult = result;
    if (httpStatus) *httpStatus = int32_t(status);

    // The mask goes over a copy, so the reply handed to the caller keeps its token.
    const std::string shown = MaskAuthorization(std::string(collected.data, collected.length));
    if (verb == Verb::Post)
        Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, GetAgentClientLogPath(),
                             "POST: %s\nCURL RESULT: %d HTTP RESULT: %d Total Time: %g seconds\nFORM DATA: "
                             "%s\nRESPONSE: %s\n\n",
                             url.c_str(), int(result), int(status), seconds,
                             MaskAuthorization(body->c_str()).c_str(), shown.c_str());
    else
        Vexmoor::Log::Printf(
            Vexmoor::Log::kChannelAgentClient, GetAgentClientLogPath(),
            "%s: %s\nCURL RESULT: %d HTTP RESULT: %d Total Time: %g seconds\nRESPONSE: %s\n\n", verbText,
            url.c_str(), int(result), int(status), seconds, shown.c_str());

    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Comes after the log entry and the cleanup, so a failed request is logged and releases its
    // handle and headers like any other.
    if (result != CURLE_OK) return false;
    if (reply) reply->assign(collected.data, collected.length);
    return true;
}

// "Line/offset" of the reader's error, counted from 1.
void PrintJsonError(const char* kind, const Json::ParseError& error) {
    std::printf("Caught json::%s: %s, Line/offset: %d/%d\n\n", kind, error.message.c_str(), error.line + 1,
                error.offset + 1);
    std::fflush(stdout);
}

}  // namespace

std::string GetAuthorizationToken() {
    // The copy to be returned is made before the lock is released.
    std::lock_guard<std::mutex> hold(g_tokenLock);
    return AuthorizationToken;
}

void SetAuthorizationToken(const std::string& token) {
    std::lock_guard<std::mutex> hold(g_tokenLock);
    AuthorizationToken = token;
}

void SetRequestBounds(const RequestBounds& bounds) {
    g_connectMilliseconds = bounds.connectMilliseconds;
    g_totalMilliseconds = bounds.totalMilliseconds;
}

RequestBounds GetRequestBounds() {
    return {g_connectMilliseconds.load(), g_totalMilliseconds.load()};
}

// One byte makes the buffer a valid empty text before anything arrives. If even that cannot be
// had, data stays null and CollectReply refuses the first bytes.
ReplyBuffer::ReplyBuffer() : data(static_cast<char*>(std::malloc(1))) {
    if (data) data[0] = '\0';
}

ReplyBuffer::~ReplyBuffer() {
    std::free(data);
}

size_t CollectReply(char* bytes, size_t size, size_t count, void* target) {
    auto* buffer = static_cast<ReplyBuffer*>(target);
    // Keeps size x count from wrapping round to a small number: with size SIZE_MAX / 2 and count 3
    // the quotient is 2, so 3 is refused. The test for zero protects the division.
    if (size != 0 && count > SIZE_MAX / size) return 0;
    const size_t n = size * count;
    // Makes sure that length + n + 1, the new block's size, cannot wrap: with 5 bytes stored, n
    // may be at most SIZE_MAX - 6.
    if (!buffer->data || n > SIZE_MAX - buffer->length - 1) return 0;
    // As libcurl counts it: fewer bytes taken than given ends the transfer with its write error.
    char* grown = static_cast<char*>(std::realloc(buffer->data, buffer->length + n + 1));
    // A failed realloc leaves the old block as it was. buffer->data still points to it, so the
    // bytes so far stay readable and the destructor frees them.
    if (!grown) {
        // The request fails and the launcher goes on: one reply too large for memory must not end it.
        std::printf("not enough memory (realloc returned NULL)\n");
        return 0;
    }
    buffer->data = grown;
    if (n > 0) std::memcpy(buffer->data + buffer->length, bytes, n);
    buffer->length += n;
    buffer->data[buffer->length] = '\0';
    // libcurl passes a size of 1, so the count is also the number of bytes it expects to see
    // taken.
    return count;
}

bool Get(const std::string& token, const std::string& url, std::string* reply, int32_t* curlResult,
         int32_t* httpStatus) {
    return Perform(Verb::Get, token, url, nullptr, reply, curlResult, httpStatus);
}

bool Delete(const std::string& token, const std::string& url, std::string* reply, int32_t* curlResult,
            int32_t* httpStatus) {
    return Perform(Verb::Delete, token, url, nullptr, reply, curlResult, httpStatus);
}

bool Post(const std::string& token, const std::string& url, const std::string& body, std::string* reply,
          int32_t* curlResult, int32_t* httpStatus) {
    return Perform(Verb::Post, token, url, &body, reply, curlResult, httpStatus);
}

// To be called only for a failed request: result 0 has no case of its own and would be thrown as
// an unknown failure.
void ThrowRequestError(int32_t curlResult, const std::string& url, const char* verb, int32_t httpStatus) {
    char text[2048];
    int length = std::snprintf(text, sizeof text, "AgentClient %s Error - URL: %s", verb, url.c_str());
    if (length < 0) length = 0;
    // snprintf answers the length the full text would have had. A URL of 3000 characters with
    // "GET" gives 3029, which is cut to 2047; room is then 1, and the tail adds nothing but its
    // zero byte. The code is still set by the case.
    if (size_t(length) >= sizeof text) length = int(sizeof text) - 1;
    char* tail = text + length;
    const size_t room = sizeof text - size_t(length);
    int32_t code;
    switch (curlResult) {
        case CURLE_HTTP_RETURNED_ERROR:
            // Tested before the status, so a POST answered with 401 is reported as an HTTP error
            // and not as bad authentication.
            if (std::strcmp(verb, "POST") == 0) {
                std::snprintf(tail, room, " - HTTP Error: %d", int(httpStatus));
                code = kErrorHttp;
            } else if (httpStatus == 401) {
                std::snprintf(tail, room, " - Bad Authentication: %d", int(httpStatus));
                code = kErrorAuthentication;
            } else {
                return;  // the operation decides what a missing resource means
            }
            break;
        case CURLE_OPERATION_TIMEDOUT:
            std::snprintf(tail, room, " - Connection Timeout");
            code = kErrorTimeout;
            break;
        case CURLE_COULDNT_CONNECT:
            std::snprintf(tail, room, " - Could not connect");
            code = kErrorHttp;
            break;
        default:
            std::snprintf(tail, room, " - Unknown Failure");
            code = kErrorUnknown;
            break;
    }
    throw EngineException(code, text);
}

bool ParseJson(const std::string& text, Json::Element* out) {
    Json::Element parsed;
    Json::ParseError error;
    if (!Json::Parse(text, parsed, &error)) {
        // A character no token begins with is the scanner's error; a misplaced token the parser's.
        const bool scan = error.message.find("invalid literal") != std::string::npos ||
                          error.message.find("invalid string") != std::string::npos ||
                          error.message.find("invalid number") != std::string::npos;
        // The kind rests on the wording of the reader's messages: if one of the three phrases
        // above changes there, it must change here too.
        PrintJsonError(scan ? "ScanException" : "ParseException", error);
        return false;
    }
    // Written only after the whole text has parsed, so a failure leaves the caller's element
    // untouched. A null out makes the call a mere check of the text.
    if (out) *out = std::move(parsed);
    return true;
}

std::string MaskAuthorization(std::string text) {
    static constexpr char kKey[] = "\"authorization\"";
    const size_t keyLength = sizeof kKey - 1;
    for (size_t at = 0; at + keyLength <= text.size(); ++at) {
        // Compared without regard to case, with the quotes as part of the key, so a longer name
        // that merely contains the word does not match.
        if (strncasecmp(text.c_str() + at, kKey, keyLength) != 0) continue;
        size_t open = at + keyLength;
        while (open < text.size() && (text[open] == ' ' || text[open] == '\t' || text[open] == ':')) ++open;
        // A value that is not a string, such as the 5 in "authorization" : 5, is left as it
        // stands.
        if (open >= text.size() || text[open] != '"') continue;
        size_t i = open + 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            // Masks a backslash together with the character after it, so an escaped quote does not
            // end the value early: a\"b becomes four asterisks. A value with no closing quote is
            // masked to the end of the text.
            if (text[i] == '\\' && i + 1 < text.size()) text[i++] = '*';
            text[i] = '*';
        }
        // Goes on behind the closing quote, so further members in the same text are masked too.
        at = i;
    }
    return text;
}

}  // namespace Kestrin::Transport
