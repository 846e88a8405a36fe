#include "Agent/Http/HttpRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace Agent {

namespace {

const std::map<int, const char*>& Reasons() {
    static const std::map<int, const char*> reasons = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {306, "Switch Proxy"},
        {307, "Temporary Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Unordered Collection"},
        {426, "Upgrade Required"},
        {449, "Retry With"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {509, "Bandwidth Limit Exceeded"},
        {510, "Not Extended"},
    };
    return reasons;
}

void ParseQuery(const std::string& text, std::map<std::string, std::string>* query) {
    std::string name, value;
    bool inValue = false;
    for (char c : text) {
        if (!inValue) {
            if (c == '=')
                inValue = true;
            else
                name += c;
        } else if (c == '&') {
            (*query)[name] = value;
            name.clear();
            value.clear();
            inValue = false;
        } else {
            value += c;
        }
    }
    if (inValue) (*query)[name] = value;
}

int MethodCode(const std::string& word) {
    if (word == "GET") return kHttpGet;
    if (word == "POST") return kHttpPost;
    if (word == "PUT") return kHttpPut;
    if (word == "DELETE") return kHttpDelete;
    return kHttpOther;
}

}  // namespace

std::string MakeStatusLine(int code) {
    const auto& reasons = Reasons();
    const auto it = reasons.find(code);
    if (it == reasons.end()) return "HTTP/1.0 500 Internal Server Error\r\n";
    char line[128];
    std::snprintf(line, sizeof line, "HTTP/1.0 %d %s\r\n", code, it->second);
    return line;
}

bool ParseRequestHead(const std::string& head, RequestHead* out) {
    *out = RequestHead();
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // "METHOD target HTTP/1.x": the method is the first word, the version the last.
    const size_t firstSpace = requestLine.find(' ');
    const size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace <= firstSpace) return false;
    const std::string version = requestLine.substr(lastSpace + 1);
    if (version != "HTTP/1.0" && version != "HTTP/1.1") return false;
    const std::string word = requestLine.substr(0, firstSpace);
    out->method = MethodCode(word);
    if (out->method == kHttpOther) {
        out->methodNotAllowed =
            !word.empty() && word.size() <= 16 &&
            std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        return false;
    }
    out->target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const size_t question = out->target.find('?');
    if (question != std::string::npos) {
        out->path = out->target.substr(0, question);
        ParseQuery(out->target.substr(question + 1), &out->query);
    } else {
        out->path = out->target;
    }

    size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (position < head.size()) {
        size_t end = head.find("\r\n", position);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(position, end - position);
        position = end + 2;
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        size_t valueStart = colon + 1;
        while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t'))
            ++valueStart;
        out->headers[line.substr(0, colon)] = line.substr(valueStart);
    }
    const auto length = out->headers.find("CONTENT-LENGTH");
    if (length != out->headers.end()) {
        const long long value = std::strtoll(length->second.c_str(), nullptr, 10);
        out->contentLength = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
    }
    return true;
}

}  // namespace Agent
