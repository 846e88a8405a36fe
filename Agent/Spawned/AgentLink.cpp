/*
 * Talks to other Agents on the same machine over loopback HTTP, mainly so that a spawned Agent can
 * report to its parent. Query must come first: it reads the other side's pid, authorization, type,
 * version and port into the link, and SendChildReport then uses them to post this process's own
 * data. AgentCommunication repeats that pair until it succeeds, time runs out or a shutdown is
 * requested. Forced shutdown of a retail Agent uses the same handshake without the report, then
 * sends a DELETE with the authorization it learned.
 */
#include "Agent/Spawned/AgentLink.h"

#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "Agent/Auth/AuthorisationGate.h"
#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Transport/PipeServer.h"
#include "Agent/Transport/TransportClient.h"
#include "Agent/Util/Identity.h"
#include "System/File/File.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

// The handshake limit is tested between attempts, so an attempt under way is not cut short and the
// total can exceed 30 seconds.
constexpr uint32_t kHandshakeMilliseconds = 30000;
constexpr uint32_t kRetryMilliseconds = 100;
constexpr int32_t kForcedShutdownPeriod = 300000;

// The format must hold exactly one %d. The addresses used here stay far below the 127 characters
// that fit, whatever the port.
std::string FormatUrl(const char* format, int32_t port) {
    char text[128];
    snprintf(text, sizeof text, format, int(port));
    return text;
}

// The text's members without regard to case; a member of another type is passed over.
void ReadLinkAnswer(const ::Json::Object& object, std::string* authorization, std::string* type,
                    std::string* version, int32_t* port, int32_t* pid) {
    for (const ::Json::Member& member : object) {
        const ::Json::Element& value = member.value;
        const char* name = member.name.c_str();
        // Type decides before name: a port sent as the string "1120" is not converted and leaves
        // the port as it was.
        if (value.IsString()) {
            if (strcasecmp(name, "authorization") == 0) *authorization = value.AsString();
            if (strcasecmp(name, "type") == 0) *type = value.AsString();
            if (strcasecmp(name, "version") == 0) *version = value.AsString();
        } else if (value.IsNumber()) {
            const double number = value.AsNumber();
            // Converting a double outside the int32_t range is undefined, so the range is tested
            // first. The bounds are open and one beyond the limits because the fraction is cut
            // off: 2147483647.9 still gives 2147483647, while 3e9 or a NaN gives -1, which Query
            // takes as no pid.
            const int32_t truncated = std::isfinite(number) && number > -2147483649.0 && number < 2147483648.0
                                          ? int32_t(number)
                                          : -1;
            if (strcasecmp(name, "port") == 0) *port = truncated;
            if (strcasecmp(name, "pid") == 0) *pid = truncated;
        }
    }
}

}  // namespace

// Host and path come from the URL, but the port connected to is the argument, not the one written
// in the URL. The answer is written only when a reply arrived, and must not be null.
int32_t TransportRequest(const std::string& url, int32_t port, bool administrator, const char* verb,
                         const char* authorization, const char* body, std::string* answer) {
    Transport::Request request;
    request.verb = verb;
    const size_t scheme = url.find("://");
    // Skipping the scheme keeps the path search below from stopping at the slashes of "://".
    const size_t hostStart = scheme == std::string::npos ? std::string::npos : scheme + 3;
    const size_t colon = url.find(':');
    if (colon == std::string::npos) {
        LogOut(kAgentErrorsLog, "TransportRequest: Unabled to extract server from url (%s).\n", url.c_str());
    } else {
        const size_t start = colon + 3;
        const size_t end = start <= url.size() ? url.find_first_of(":/", start) : std::string::npos;
        if (start <= url.size())
            request.host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    // The whole path is kept: a path of several segments names a different resource than its last.
    const size_t pathStart = url.find('/', hostStart == std::string::npos ? 0 : hostStart);
    // In the same example the first slash from position 7 on is at 21, so the path is "/agent"; a
    // URL without a path asks for "/".
    request.uri = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    request.port = uint16_t(port);
    if (authorization) request.headers["Authorization"] = authorization;
    request.headers["pid"] = std::to_string(getpid());
    // The length comes from strlen, so the body is text that ends at its first zero byte. A null
    // body leaves the request's body fields alone.
    if (body) {
        request.body = body;
        request.bodyLength = strlen(body);
    }
    GetPipeName(&request.pipeName, administrator);
    // Only administrator requests try the pipe, with HTTP as the second choice. The calls made by
    // AgentLink and ForceShutdownRetailAgent pass false and go over HTTP.
    request.mode = administrator ? Transport::kPipeThenHttp : Transport::kHttpOnly;
    Transport::Reply reply;
    reply.status = 0;
    // A request that got no reply is reported as 404, so callers need to compare just one status
    // but cannot tell this from a real 404.
    if (Transport::Send(request, reply) != 1) return 404;
    *answer = reply.Text();
    return reply.status;
}

int32_t TransportGet(const std::string& url, int32_t port, bool administrator, const char* authorization,
                     std::string* answer) {
    return TransportRequest(url, port, administrator, "GET", authorization, nullptr, answer);
}
int32_t TransportPost(const std::string& url, int32_t port, bool administrator, const char* authorization,
                      const char* body, std::string* answer) {
    return TransportRequest(url, port, administrator, "POST", authorization, body, answer);
}
int32_t TransportDelete(const std::string& url, int32_t port, bool administrator, const char* authorization,
                        const char* body, std::string* answer) {
    return TransportRequest(url, port, administrator, "DELETE", authorization, body, answer);
}

// Members missing from the answer keep their earlier values, and the result is judged by the
// members rather than by this answer's status. A pid and an authorization are both required
// because the report and the shutdown request depend on them.
bool AgentLink::Query() {
    std::string answer;
    const int32_t status =
        TransportGet(FormatUrl("http://127.0.0.1:%d/agent", port_), port_, false, nullptr, &answer);
    if (status == 200) {
        ::Json::Element element;
        if (ParseJsonText(element, answer) && element.IsObject()) {
            // Starts from the current port so that an answer without one changes nothing; a port
            // in the answer redirects the link's later requests.
            int32_t port = port_;
            ReadLinkAnswer(element.AsObject(), &authorization_, &type_, &version_, &port, &processId_);
            port_ = port;
        }
    }
    return processId_ != -1 && !authorization_.empty();
}

// Asks the other Agent anew on each call, so it costs a request. Type and version are compared
// only once the query succeeded.
bool AgentLink::IsSameAgent(const std::string& version, const std::string& type) {
    return Query() && strcasecmp(type_.c_str(), type.c_str()) == 0 &&
           strcasecmp(version_.c_str(), version.c_str()) == 0;
}

// Values are inserted without JSON escaping, so version, token and type must not contain quotes or
// backslashes. Text beyond 1023 characters is cut off.
std::string FormatChildRegistration(int32_t pid, const std::string& version, bool admin, int32_t port,
                                    const std::string& token, const std::string& type) {
    char text[1024];
    snprintf(text, sizeof text,
             "{\r\n\t\"pid\": %d,\r\n\t\"version\": \"%s\",\r\n\t\"admin\": %s,\r\n\t\"port\": %d,\r\n\t"
             "\"authorization\": \"%s\",\r\n\t\"type\": \"%s\"\r\n}\r\n",
             int(pid), version.c_str(), admin ? "true" : "false", int(port), token.c_str(), type.c_str());
    return text;
}

bool AgentLink::SendChildReport() {
    // The block ends before the request is sent, so the table's write lock is not held while
    // waiting for the parent. The parent is registered under the pid that Query obtained.
    ClientTokenBytes token{};
    {
        ActiveProcessTable& table = GetActiveProcessTable();
        ActiveProcessTable::Lock view(table, ActiveProcessTable::Lock::kWrite);
        table.Register(view, GetAgentBundleName().c_str(), token, processId_);
    }
    // Room for 32 hexadecimal digits and the terminating zero.
    char hex[33];
    Util::DigestToHex(token, hex, sizeof hex);
    const std::string text = FormatChildRegistration(int32_t(getpid()), GetAgentVersionString(),
                                                     geteuid() == 0, GetAgentPort(), hex, GetAgentType());
    std::string answer;
    const int32_t status = TransportPost(FormatUrl("http://127.0.0.1:%d/spawned", port_), port_, false,
                                         authorization_.c_str(), text.c_str(), &answer);
    // Anything but 200 counts as failure, including the 404 that stands for no reply;
    // AgentCommunication then starts over with a new query.
    if (status == 200) return true;
    LogOut(kAgentLog, "AgentCommunication: Received %d when posting child data to parent Agent.\n",
           int(status));
    return false;
}

// Made on the first call and shared by every caller, so a port or authorization learned by one is
// seen by the next. Nothing here locks the link itself.
AgentLink& GetParentLink() {
    static AgentLink link;
    return link;
}

// Blocks the calling thread. Each round queries again before reporting, so a parent that was not
// yet listening, or refused the report, is asked afresh.
bool AgentCommunication(AgentLink& link, bool sendReport) {
    const uint32_t start = Vexmoor::Time::GetMilliseconds();
    for (;;) {
        const bool queried = link.Query();
        if (queried && (!sendReport || link.SendChildReport())) return true;
        LogOut(kAgentLog, queried ? "AgentCommunication: Could not send process information to parent Agent. "
                                    "Trying again.\n"
                                  : "AgentCommunication: Could not establish a connection to parent Agent. "
                                    "Trying again.\n");
        Vexmoor::Thread::Sleep(kRetryMilliseconds);
        // Tested after the pause, so at least one attempt is made even when a shutdown was already
        // requested. Both ways out return false.
        if (Vexmoor::Time::GetMilliseconds() - start > kHandshakeMilliseconds ||
            GetExitRequest().ShutdownRequested())
            break;
    }
    LogOut(kAgentErrorsLog,
           "AgentCommunication: Failed to establish a connection to the parent Agent on port %d.\n",
           int(link.Port()));
    return false;
}

void RegisterForcedShutdown() {
    auto* event = new ForcedShutdownEvent;
    // The reference taken here keeps the event alive during registration; after the Release it
    // lives only by references held elsewhere.
    event->AddRef();
    GetEventManager()->RegisterPeriodicEvent(event, kForcedShutdownPeriod, kForcedShutdownPeriod);
    event->Release();
}

void ResetForcedShutdown() {
    // The timer is found by the hash of the event's name, so this has to be the name the
    // registered event goes by.
    GetEventManager()->ResetTimer(Vexmoor::Util::HashedName(kForcedShutdownEventName));
}

// Uses a link of its own, leaving the parent link untouched. It may block for the whole handshake
// time when nothing answers on the port.
void ForceShutdownRetailAgent(int32_t port) {
    AgentLink link;
    link.SetPort(port);
    // The type is known only after the handshake, hence the order. An Agent of another type is
    // left running and nothing further is logged.
    if (!AgentCommunication(link, false) || strcasecmp(link.Type().c_str(), "retail") != 0) return;
    std::string answer;
    const int32_t status = TransportDelete(FormatUrl("http://127.0.0.1:%d/agent", port), port, false,
                                           link.Authorization().c_str(), kForcedShutdownBody, &answer);
    // Success means the other Agent accepted the request; its process is not waited for.
    if (status == 200) {
        LogOut(kAgentLog, "Performed Forced Shutdown of Retail Agent (pid %d) running on port %d.\n",
               int(link.ProcessId()), int(port));
    } else {
        LogOut(kAgentErrorsLog, "Failed Forced Shutdown of Retail Agent (pid %d) running on port %d.\n",
               int(link.ProcessId()), int(port));
    }
}

}  // namespace Agent
