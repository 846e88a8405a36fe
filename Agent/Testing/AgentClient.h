// Test support: a client of a running Agent over HTTP: it takes a token through GET /agent and
// sends it with its later requests.
#pragma once

#include <initializer_list>
#include <string>

#include "Agent/Testing/RawHttp.h"
#include "Shared/Json/Json.h"

namespace AgentTest {

struct HttpReply {
    int status = 0;
    std::string body;
    Json::Element json;  // null when the body is no JSON
};

inline HttpReply Call(uint16_t port, const std::string& verb, const std::string& path,
                      const std::string& token = {}, const std::string& body = {}) {
    std::string request = verb + " " + path + " HTTP/1.0\r\n";
    if (!token.empty()) request += "Authorization: " + token + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string text = Exchange(port, request);
    HttpReply reply;
    if (text.rfind("HTTP/1.", 0) == 0 && text.size() > 12) reply.status = std::atoi(text.c_str() + 9);
    const size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) reply.body = text.substr(end + 4);
    if (!Json::Parse(reply.body, reply.json)) reply.json = Json::Element();
    return reply;
}

// The member of a reply object, or null.
inline const Json::Element* Member(const Json::Element& object, const char* name) {
    return object.IsObject() ? object.AsObject().Find(name) : nullptr;
}

// The element at a path of member names, or null.
inline const Json::Element* Path(const Json::Element& root, std::initializer_list<const char*> names) {
    const Json::Element* at = &root;
    for (const char* name : names) {
        at = Member(*at, name);
        if (at == nullptr) return nullptr;
    }
    return at;
}

// The number at the path, -1 when there is none.
inline double Number(const Json::Element& root, std::initializer_list<const char*> names) {
    const Json::Element* at = Path(root, names);
    return at != nullptr && at->IsNumber() ? at->AsNumber() : -1;
}

// The text at the path, "(none)" when there is none.
inline std::string Text(const Json::Element& root, std::initializer_list<const char*> names) {
    const Json::Element* at = Path(root, names);
    return at != nullptr && at->IsString() ? at->AsString() : "(none)";
}

// The token GET /agent issues to this process; empty when none was issued.
inline std::string TakeToken(uint16_t port) {
    const HttpReply reply = Call(port, "GET", "/agent");
    const Json::Element* token = Member(reply.json, "authorization");
    return token != nullptr && token->IsString() ? token->AsString() : std::string();
}

}  // namespace AgentTest
