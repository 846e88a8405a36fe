/*
 * Decides whether an HTTP request to the agent is served, and passes accepted requests to the
 * configured dispatcher. CheckRequestHead judges a request from its headers alone, and HttpGate
 * judges it again with the peer's address, where a client without a token can be given one. Both
 * read the mode and browser rule that ConfigureHttpGate keeps in atomics, and both look tokens up
 * in the active process table. InstallClientProcessTable ties that table to the resource database
 * and the event hooks.
 */
#include "Agent/Auth/AuthorisationGate.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Agent/Download/TrackerReporter.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Http/LocalInterface.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Util/Identity.h"
#include "Agent/Util/Regex.h"

namespace Agent {

namespace {

constexpr int32_t kUnauthorizedStage = 7;

std::atomic<int32_t> g_mode{kAuthorisationNormal};
std::atomic<bool> g_refuseBrowsers{true};
std::atomic<DispatchFunction> g_dispatch{nullptr};

// The text after `name` up to the next line feed (or the end), trimmed.
std::string ValueAfter(const std::string& text, size_t nameEnd) {
    const size_t end = text.find('\n', nameEnd);
    std::string value = text.substr(nameEnd, end == std::string::npos ? std::string::npos : end - nameEnd);
    TrimBlanks(value);
    return value;
}

// The database as the client-process table sees it.
class DatabaseResources : public ClientResourceIndex {
public:
    bool HasResource(const std::string& uri) override {
        return static_cast<bool>(ResourceDatabase::Instance().Find(UriKey(uri, false)));
    }
    // A URI without a node is ignored, so deleting twice does no harm.
    void DeleteResource(const std::string& uri) override {
        if (NodeRef node = ResourceDatabase::Instance().Find(UriKey(uri, false)))
            node->Delete(nullptr, nullptr);
    }
    void RequestFlush() override { GetEventManager()->FireEvent(kDatabaseFlushEventName); }
};

void PruneEndedClientProcesses() {
    GetActiveProcessTable().PruneEndedProcesses();
}

bool AnyClientAlive() {
    return GetActiveProcessTable().HasLiveClient();
}

// The token of the header text's "Authorization:" line when the client table knows it.
bool PresentedTokenValid(const std::string& headerText, uint8_t (&presented)[16]) {
    static const char kAuthorization[] = "Authorization:";
    const size_t authorization = headerText.find(kAuthorization);
    // sizeof counts the terminating zero, hence the - 1: the value starts 14 characters after the
    // match.
    return authorization != std::string::npos &&
           Util::HexToToken(ValueAfter(headerText, authorization + sizeof kAuthorization - 1), presented) &&
           GetActiveProcessTable().IsTokenValid(presented);
}

bool LooksLikeBrowser(const std::string& headerText) {
    return g_refuseBrowsers && (headerText.find("Referer:") != std::string::npos ||
                                headerText.find("User-Agent: Mozilla") != std::string::npos);
}

// Falls back to the agent's configured port while the server reports no positive one.
uint16_t ServedPort() {
    const int32_t port = GetHttpServerPort();
    return uint16_t(port > 0 ? port : GetAgentPort());
}

}  // namespace

void ConfigureHttpGate(int32_t mode, bool refuseBrowsers, DispatchFunction dispatch) {
    g_mode = mode;
    g_refuseBrowsers = refuseBrowsers;
    g_dispatch = dispatch;
}

void TrimBlanks(std::string& text) {
    for (const char blank : {' ', '\t'}) {
        const size_t first = text.find_first_not_of(blank);
        if (first == std::string::npos) {
            text.clear();
            return;
        }
        // A non-blank character is known to exist here, so the search from the end below always
        // finds one.
        text.erase(0, first);
        text.erase(text.find_last_not_of(blank) + 1);
    }
}

void SetJsonMimeType(ResourceResponse& response) {
    response.headerText = "mimetype: JSON";
}

// headerText is both input and output: a newly issued token is appended as an "Authorization:"
// line, so later readers see the request as if the client had sent it. The token stays all zero
// when authorisation is off.
bool CheckRequestToken(int32_t verb, const std::string& path, const ClientConnection* connection,
                       std::string& headerText, ClientTokenBytes& token) {
    std::memset(token, 0, sizeof token);
    // Read once, so the whole decision uses one mode even if ConfigureHttpGate runs meanwhile.
    const int32_t mode = g_mode;
    if (mode == kAuthorisationNone) return true;

    uint8_t presented[16];
    if (PresentedTokenValid(headerText, presented)) {
        std::memcpy(token, presented, sizeof token);
        return true;
    }

    std::memset(token, 0, sizeof token);
    // Only GET /agent in normal mode may obtain a token. In any other mode but kAuthorisationNone,
    // a request must already carry a known one.
    if (mode != kAuthorisationNormal || verb != kVerbGet || path != "/agent") return false;
    // Stays -1 when no "pid:" is present. For "Pid: 4120" the + 4 skips the name in any letter
    // case, and the trimmed rest gives 4120.
    int32_t processId = -1;
    const char* pid = strcasestr(headerText.c_str(), "pid:");
    if (pid != nullptr)
        processId = std::atoi(ValueAfter(headerText, size_t(pid - headerText.c_str()) + 4).c_str());
    if (!GetActiveProcessTable().Authorize(connection, token, processId)) return false;
    char text[33];
    Util::DigestToHex(token, text, sizeof text);
    // Holds 14 characters of name, 32 digits, a line feed and the final zero: 48 of 64 bytes.
    char line[64];
    std::snprintf(line, sizeof line, "Authorization:%s\n", text);
    headerText += line;
    return true;
}

bool HttpGate(HttpRequest& request, HttpResponse& response) {
    const int verb = request.GetMethod();
    const std::string& target = request.GetTarget();
    // Without a '?' find returns npos and the whole target is kept; "/agent?x=1" gives "/agent".
    const std::string path = target.substr(0, target.find('?'));
    std::string headerText = request.GetHeaderText();

    // False means no answer was built. A refused token instead returns true, with status 401
    // filled in.
    if (LooksLikeBrowser(headerText)) return false;

    ClientConnection connection;
    connection.tcpPeer = request.GetPeerAddress();
    connection.localPort = ServedPort();
    uint8_t token[16];
    if (!CheckRequestToken(verb, path, connection.tcpPeer != nullptr ? &connection : nullptr, headerText,
                           token)) {
        TrackerReporter::ReportStage(kUnauthorizedStage, 0);
        response.status = 401;
        response.body.clear();
        return true;
    }

    // Copied once, so the null test and the call use the same pointer. With no dispatcher the
    // response is left untouched.
    if (const DispatchFunction dispatch = g_dispatch) {
        ResourceResponse reply;
        // Set before the dispatch, so the dispatcher can still replace it.
        SetJsonMimeType(reply);
        ResourceRequest resourceRequest;
        resourceRequest.verb = verb;
        resourceRequest.path = path;
        resourceRequest.queryValues = request.GetQueryValues();
        resourceRequest.headerText = std::move(headerText);
        resourceRequest.body = request.GetBody();
        std::memcpy(resourceRequest.token, token, sizeof token);
        dispatch(resourceRequest, reply);
        response.body += reply.body;
        // A dispatcher that leaves the status unset answers as an unknown resource would.
        response.status = reply.status != 0 ? reply.status : 404;
    }
    return true;
}

int32_t CheckRequestHead(const HttpRequest& request) {
    const std::string headerText = request.GetHeaderText();
    if (LooksLikeBrowser(headerText)) return kHeadClose;
    const int32_t mode = g_mode;
    uint8_t presented[16];
    if (mode == kAuthorisationNone || PresentedTokenValid(headerText, presented)) return kHeadServe;
    // A client asking for its token is decided on the worker, with who is asking; what it asks
    // needs no body.
    const std::string& target = request.GetTarget();
    if (mode == kAuthorisationNormal && request.GetMethod() == kVerbGet &&
        target.substr(0, target.find('?')) == "/agent")
        return kHeadServeWithoutBody;
    TrackerReporter::ReportStage(kUnauthorizedStage, 0);
    return 401;
}

void InstallClientProcessTable() {
    // Static because the table is handed its address and may use it long after this function
    // returns.
    static DatabaseResources resources;
    GetActiveProcessTable().SetResourceIndex(&resources);
    EventHooks& hooks = GetEventHooks();
    hooks.removeEndedClients = PruneEndedClientProcesses;
    hooks.anyClientAlive = AnyClientAlive;
}

}  // namespace Agent

namespace Agent::Util {

bool DigestToHex(const uint8_t (&digest)[16], char* buffer, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Needs room for 32 digits and the final zero. On false the buffer is unchanged.
    if (buffer == nullptr || size <= 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        // High half first: 0xA5 becomes "A5".
        buffer[2 * i] = kDigits[digest[i] >> 4];
        buffer[2 * i + 1] = kDigits[digest[i] & 15];
    }
    buffer[32] = '\0';
    return true;
}

bool HexToToken(const std::string& text, uint8_t (&out)[16]) {
    // HexToBytes receives no length, so text too short for 16 bytes must be turned away here.
    if (text.size() < 32) return false;
    HexToBytes(out, text.c_str());
    return true;
}

}  // namespace Agent::Util
