// Requests and replies of the Agent's HTTP/1.0 server, and the parser of a request head.
#pragma once

#include <netinet/in.h>
#include <strings.h>

#include <cstdint>
#include <map>
#include <string>

namespace Agent {

// What a handler fills in; each request starts with 404 and an empty body.
struct HttpResponse {
    int32_t status = 404;
    std::string body;
};

// Method codes of GetMethod.
inline constexpr int kHttpOther = 0;
inline constexpr int kHttpGet = 1;
inline constexpr int kHttpPost = 2;
inline constexpr int kHttpPut = 3;
inline constexpr int kHttpDelete = 4;

class HttpRequest {
public:
    virtual ~HttpRequest() = default;
    virtual int GetJobId() const = 0;
    // The query parameter's value; empty when absent.
    virtual std::string GetQueryValue(const std::string& name) const = 0;
    // Every query value in name order, each followed by "\n".
    virtual std::string GetQueryValues() const = 0;
    // The request target as received, query included.
    virtual const std::string& GetTarget() const = 0;
    // The target up to the first "?".
    virtual const std::string& GetPath() const = 0;
    virtual void* GetServerContext() const = 0;
    virtual const std::string& GetBody() const = 0;
    // "name: value\n" for every header.
    virtual std::string GetHeaderText() const = 0;
    virtual int GetMethod() const = 0;
    virtual const sockaddr_in* GetPeerAddress() const = 0;
};

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// A parsed request head. Method and target come from the request line alone.
struct RequestHead {
    int method = kHttpOther;
    std::string target;
    std::string path;
    std::map<std::string, std::string> query;
    // Keys compare without regard to case and keep the case of their first occurrence.
    std::map<std::string, std::string, NoCaseLess> headers;
    int32_t contentLength = 0;
    // Set when parsing failed only because the method, a word of capital letters, is none the
    // Agent serves (PATCH, HEAD, OPTIONS...): the answer is 405, not a closed connection.
    bool methodNotAllowed = false;
};

// Parses the head (request line and header lines, without the blank line that ends it). False
// for a request line without "METHOD target HTTP/1.0|1.1" of a known method (methodNotAllowed
// tells an unknown method apart), or a header line without a colon.
bool ParseRequestHead(const std::string& head, RequestHead* out);

// "HTTP/1.0 %d %s\r\n"; codes outside the reason table give "HTTP/1.0 500 Internal Server Error\r\n".
std::string MakeStatusLine(int code);

}  // namespace Agent
