// The gate every request passes before the resource tree: requests that look like a web
// browser's are dropped, the client's token is checked, a local client that asks with GET /agent
// is issued a new token, and the request then goes to the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Http/HttpServer.h"
#include "Agent/Resources/Resource.h"

namespace Agent {

// Authorisation modes.
inline constexpr int32_t kAuthorisationNone = 0;    // "--nohttpauth" in a normal Agent
inline constexpr int32_t kAuthorisationNormal = 1;  // tokens required, issued on GET /agent
inline constexpr int32_t kAuthorisationAdmin = 2;   // tokens required, none issued

using DispatchFunction = int (*)(const ResourceRequest& request, ResourceResponse& response);

// Set before the HTTP server starts; only read while requests are served.
void ConfigureHttpGate(int32_t mode, bool refuseBrowsers, DispatchFunction dispatch);

// The HTTP server's handler. False: close the connection without a reply.
bool HttpGate(HttpRequest& request, HttpResponse& response);
// The HTTP server's head gate: a browser-like head is closed, a head without a valid token gets
// 401, both before any of the body is read; a token request is served without its body.
int32_t CheckRequestHead(const HttpRequest& request);

// The token check of both transports. On success the token holds the client's token (the null
// token in mode 0); a newly issued token is also appended to the header text as
// "Authorization:<32 hexadecimal digits>\n". The connection tells who is asking; without one
// no token is issued.
bool CheckRequestToken(int32_t verb, const std::string& path, const ClientConnection* connection,
                       std::string& headerText, ClientTokenBytes& token);

// Removes leading and trailing spaces, then leading and trailing tabs.
void TrimBlanks(std::string& text);
// The response's header text becomes "mimetype: JSON".
void SetJsonMimeType(ResourceResponse& response);

// The client-process table's hooks into the rest of the Agent: its resources are the resource
// database's, and the auto-close events ask it about live clients.
void InstallClientProcessTable();

}  // namespace Agent

namespace Agent::Util {

// 32 upper-case hexadecimal digits and a terminator; false, writing nothing, when size <= 32.
bool DigestToHex(const uint8_t (&digest)[16], char* buffer, size_t size);
// 32 hexadecimal digits of either case to 16 bytes; other characters count as 0. False when
// the text is shorter than 32 characters.
bool HexToToken(const std::string& text, uint8_t (&out)[16]);

}  // namespace Agent::Util
