// The launcher's three blocking requests to the local Agent over libcurl, one per HTTP verb: each
// carries the Agent's token while the launcher holds one, never uses a proxy, is bounded in time,
// and leaves one entry in the Agent client's log with the token masked. Failed requests become
// EngineExceptions through ThrowRequestError; replies become JSON elements through ParseJson.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Json {
class Element;
}

namespace Kestrin::Transport {

// The token every request carries (empty at start: then no "Authorization" header is sent).
// Replaced by the Agent client, read by every request thread: handed out as a copy.
std::string GetAuthorizationToken();
void SetAuthorizationToken(const std::string& token);

// How long one request may take: a silent Agent must not hold the command thread and the
// launcher's exit for ever. Past either bound the request ends with libcurl's result 28.
struct RequestBounds {
    uint32_t connectMilliseconds = 5000;
    uint32_t totalMilliseconds = 120000;
};
void SetRequestBounds(const RequestBounds& bounds);
RequestBounds GetRequestBounds();

// Each is true exactly when libcurl's result is 0; the reply is written only then. The result is
// 2 when no request could be set up, 7 no connection, 22 an HTTP status of 400 or more, 28 a
// bound passed; the status is 0 when no answer came. GET follows redirects, DELETE does not.
bool Get(const std::string& token, const std::string& url, std::string* reply, int32_t* curlResult,
         int32_t* httpStatus);
bool Delete(const std::string& token, const std::string& url, std::string* reply, int32_t* curlResult,
            int32_t* httpStatus);
// The body goes as form data, its length that of the text up to its first zero byte.
bool Post(const std::string& token, const std::string& url, const std::string& body, std::string* reply,
          int32_t* curlResult, int32_t* httpStatus);

// One reply's bytes as they arrive: a heap block kept ended by a zero byte.
struct ReplyBuffer {
    ReplyBuffer();
    ~ReplyBuffer();
    ReplyBuffer(const ReplyBuffer&) = delete;
    ReplyBuffer& operator=(const ReplyBuffer&) = delete;

    char* data;
    size_t length = 0;
};
// libcurl's write callback: appends size x count bytes and answers the count taken. A reply that
// cannot be stored takes nothing, which fails its request (libcurl's write error).
size_t CollectReply(char* bytes, size_t size, size_t count, void* buffer);

// Throws the failure of a request as an EngineException (verb "GET", "POST" or "DELETE"), or
// returns for a GET or DELETE answered with an HTTP error other than 401.
void ThrowRequestError(int32_t curlResult, const std::string& url, const char* verb, int32_t httpStatus);

// The whole text as one JSON value; false after printing the JSON error to standard output.
bool ParseJson(const std::string& text, ::Json::Element* out);

// The text with the value of every "authorization" member replaced by asterisks of its length.
std::string MaskAuthorization(std::string text);

}  // namespace Kestrin::Transport
