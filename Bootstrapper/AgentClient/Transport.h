// One request of the agent client to the local Agent, described once and carried over HTTP on the
// loopback address or over the Agent's named pipe, whichever the request's mode picks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "Shared/LocalAgent/PipeClient.h"

namespace Transport {
// The Bootstrapper's client: its names differ from the Agent's own of the same spelling.
inline namespace Client {

// How a request travels.
enum Mode : int32_t {
    Http = 0,
    NamedPipe = 1,
    HttpThenPipe = 2,  // the pipe when HTTP fails
    PipeThenHttp = 3,  // HTTP when the pipe fails
};

// Outcomes of Exchange.
inline constexpr int32_t kNotSent = 0;           // a mode outside the four
inline constexpr int32_t kDelivered = 1;         // a reply arrived; its status is in the response
inline constexpr int32_t kTransportFailure = 2;  // no transport brought a reply

// The texts are borrowed: their owner keeps them alive until the request has been sent.
struct Request {
    Request() { Reset(); }

    // Every field back to its empty value.
    void Reset();
    // Stores the value under the name, replacing an earlier one.
    void SetHeader(const std::string& name, const std::string& value) { headers[name] = value; }
    // "http://%s:%d%s" of host, port and path, made once; the path itself when the host is null.
    const std::string& GetUrl();

    const char* verb;
    const char* path;
    const char* host;
    uint16_t port;
    std::map<std::string, std::string> headers;  // sent in name order
    const char* body;
    uint32_t bodyLength;  // 0: no body
    std::string pipeName;
    int32_t mode;
    std::string url;
    // Set: the exchange ends, as a transport failure, within a step of this becoming true.
    const std::atomic<bool>* cancel;
    // The longest the whole exchange may take over either transport; 0: the HTTP bounds' total.
    uint32_t totalMilliseconds;
};

// How long one HTTP transfer may take: a silent Agent must not hold the caller for ever.
struct HttpBounds {
    uint32_t connectMilliseconds = 5000;
    uint32_t totalMilliseconds = 120000;
};
void SetHttpBounds(const HttpBounds& bounds);
HttpBounds GetHttpBounds();

// Sends the request by its mode; the caller resets the response before.
int32_t Exchange(Request& request, Response& response);
// The request over HTTP: libcurl's result of the last of at most three transfers (0 a reply
// arrived, 2 no handle could be made); one entry in "agentclient.log".
int32_t SendHttp(Request& request, Response& response);
// The request over the pipe named in it: 0 a reply arrived, -1 the pipe failed.
int32_t SendNamedPipe(Request& request, Response& response);
// libcurl's write function: appends to the Response::body given as `target`.
size_t WriteBody(char* data, size_t size, size_t count, void* target);

// The text with the value of every "authorization" member turned into asterisks, for logs.
std::string MaskAuthorization(std::string text);

}  // namespace Client
}  // namespace Transport
