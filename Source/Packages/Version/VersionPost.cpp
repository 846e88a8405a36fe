#include "Packages/Version/VersionPost.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Packages/URL/DownloadURL.h"
#include "Packages/Version/ComponentRegistry.h"
#include "Packages/Version/ProductTables.h"
#include "System/String/String.h"
#include "System/Time/Clock.h"

namespace Version {
namespace {

PostTransfer g_transfer = nullptr;

void AppendEscaped(std::string* out, const std::string& value) {
    for (char c : value) {
        switch (c) {
            case '&':
                *out += "&amp;";
                break;
            case '<':
                *out += "&lt;";
                break;
            case '>':
                *out += "&gt;";
                break;
            case '"':
                *out += "&quot;";
                break;
            case '\'':
                *out += "&apos;";
                break;
            default:
                *out += c;
                break;
        }
    }
}

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

struct ReplyParser {
    VersionReplyState* state;
    XML_Parser parser;
    bool refused = false;
};

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    VersionReplyState* state = static_cast<ReplyParser*>(user)->state;
    if (std::strcmp(name, "record") != 0) return;
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], "program") == 0) {
            state->program = a[1];
        } else if (std::strcmp(a[0], "component") == 0 && !state->program.empty()) {
            const FourCC program(state->program.c_str());
            auto candidate = std::find_if(state->candidates.begin(), state->candidates.end(),
                                          [&](const ComponentRecord& r) {
                                              return r.program == program && r.component.MatchesText(a[1]);
                                          });
            if (candidate == state->candidates.end()) continue;
            state->current = state->map.emplace(*candidate, std::string()).first;
            state->filling = true;
            state->text.clear();
            state->candidates.erase(candidate);
        }
    }
}

void XMLCALL OnText(void* user, const XML_Char* text, int length) {
    VersionReplyState* state = static_cast<ReplyParser*>(user)->state;
    if (state->filling) state->text.append(text, size_t(length));
}

void XMLCALL OnEnd(void* user, const XML_Char* name) {
    VersionReplyState* state = static_cast<ReplyParser*>(user)->state;
    if (std::strcmp(name, "record") != 0) return;
    if (state->filling) state->current->second = Trimmed(state->text);
    state->program.clear();
    state->filling = false;
    state->text.clear();
}

void XMLCALL OnEntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* parser = static_cast<ReplyParser*>(user);
    parser->refused = true;
    XML_StopParser(parser->parser, XML_FALSE);
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// One report line "<label><text>" in a 1024-byte line, as every line of the report.
void LogLine(const PostLogFunction& log, const char* label, const std::string& text) {
    if (!log) return;
    char line[1024];
    Vexmoor::String::PrintfPlain(line, sizeof line, "%s%s", label, text.c_str());
    log(line);
}

}  // namespace

std::string MakeVersionXml(const std::string& programCode, const std::vector<ComponentRecord>& records) {
    std::string body = "<version program=\"";
    AppendEscaped(&body, programCode);
    body += "\">";
    for (const ComponentRecord& r : records) {
        body += "<record program=\"";
        AppendEscaped(&body, r.program.ToString());
        body += "\" component=\"";
        AppendEscaped(&body, r.component.ToString());
        body += "\" version=\"";
        AppendEscaped(&body, r.version);
        body += "\" />";
    }
    body += "</version>";
    return body;
}

HttpPostCallback::HttpPostCallback(std::string postData, size_t replyReserve)
    : postData_(std::move(postData)),
      timeoutMs_(GetBuild() == Build::Agent ? kAgentPostTimeoutMs : kPostTimeoutMs) {
    reply_.reserve(replyReserve);
}

bool HttpPostCallback::OnData(const uint8_t* bytes, int32_t length) {
    if (length <= 0) return true;
    if (reply_.size() + size_t(length) > kMaxVersionReplySize) return false;
    reply_.append(reinterpret_cast<const char*>(bytes), size_t(length));
    bytesReceived_ += length;
    return true;
}

void HttpPostCallback::OnComplete(Vexmoor::URL::DownloadResult result) {
    result_ = result;
    completion_.Set();
}

void ResetPostCallback(HttpPostCallback* callback) {
    callback->reply_.clear();
    callback->bytesReceived_ = 0;
}

bool ParseVersionReply(VersionReplyState* state, std::string_view reply) {
    if (reply.size() > kMaxVersionReplySize) return false;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    ReplyParser context{state, parser.get()};
    state->filling = false;
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status status = XML_Parse(parser.get(), reply.data(), int(reply.size()), XML_TRUE);
    state->filling = false;
    return status == XML_STATUS_OK && !context.refused;
}

void SetPostTransferForTesting(PostTransfer transfer) {
    g_transfer = transfer;
}

bool ComponentRegistry::PostVersions(const char* url, const std::vector<ComponentRecord>& records,
                                     ReplyMap* replies, const PostLogFunction& log) {
    const bool agent = GetBuild() == Build::Agent;
    const std::string body = BuildVersionQuery(GetProgramCode(), records);
    HttpPostCallback callback(body, 4096);
    auto transfer = [](const char* target, HttpPostCallback* post) {
        return g_transfer ? g_transfer(target, post) : Vexmoor::URL::DownloadURL(target, post);
    };

    bool succeeded = false;
    int attempts = 0;
    while (attempts < kVersionPostAttempts) {
        ++attempts;
        const bool ok = transfer(url, &callback);
        if (!agent) lastPostStatus_ = callback.result();
        if (ok && callback.result() == Vexmoor::URL::Success) {
            if (callback.reply().empty()) {
                succeeded = true;
                break;
            }
            VersionReplyState state;
            state.candidates = records;
            // A reply that is not the service's XML (a proxy's page, a cut transfer) is no answer.
            if (ParseVersionReply(&state, callback.reply())) {
                if (replies) *replies = std::move(state.map);
                succeeded = true;
                break;
            }
        }
        const bool timedOut = callback.result() == Vexmoor::URL::TimedOut;
        ResetPostCallback(&callback);
        if (attempts == kVersionPostAttempts) break;
        if (agent) {
            if (timedOut)
                callback.SetTimeoutMs(std::min(kAgentPostTimeoutCapMs, 2 * callback.GetTimeoutMs()));
            Vexmoor::Time::SleepMilliseconds(kAgentPostPauseMs);
        }
    }
    if (!agent) {
        char line[1024];
        Vexmoor::String::PrintfPlain(line, sizeof line, "Post to Patch Service %s (%d attempts).",
                                     succeeded ? "succeeded" : "failed", attempts);
        if (log) log(line);
        Vexmoor::String::PrintfPlain(line, sizeof line, "URL: %s -- Status: %d", url ? url : "",
                                     int(callback.result()));
        if (log) log(line);
        LogLine(log, "Post Data: ", body);
        if (!callback.reply().empty()) LogLine(log, "Response: ", callback.reply());
    }
    return succeeded;
}

}  // namespace Version
