#include "Agent/Http/LocalInterface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Resources/Resource.h"
#include "Agent/Util/Identity.h"
#include "System/File/File.h"

namespace Agent {

namespace {

constexpr int32_t kClientDefaultPort = 1119;
constexpr uint16_t kFallbackPort = 1120;
constexpr uint16_t kRangeFirst = 6881;
constexpr uint16_t kRangeLast = 6999;

std::mutex g_mutex;
std::unique_ptr<HttpServer> g_server;
int32_t g_storedPort = 0;
bool g_refuseBrowsers = true;
int32_t g_authorisationMode = 1;

// Tests hand the Agent a socket they bound and listen on ("AGENT_TEST_LISTEN_SOCKET=<fd>:<port>"),
// so that no other process can take the port between the test choosing it and the Agent binding
// it. The descriptor, when it is that socket and the port asked for (or none was asked); else -1.
// A program this Agent starts inherits the variable but not the descriptor, which then names
// nothing of the kind.
int HandedSocket(int32_t askedPort) {
    const char* text = std::getenv("AGENT_TEST_LISTEN_SOCKET");
    if (text == nullptr) return -1;
    int descriptor = -1, port = 0;
    if (std::sscanf(text, "%d:%d", &descriptor, &port) != 2 || descriptor < 3 || port <= 0 || port > 65535)
        return -1;
    if (askedPort != 0 && askedPort != port) return -1;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port)
        return -1;
    return descriptor;
}

}  // namespace

std::string GetPortFilePath() {
    return GetAgentRootFolder() + "Agent.dat";
}

void WritePortFile(int32_t port) {
    if (GetAgentOptions().parentPort != 0) return;
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::Open(GetPortFilePath().c_str(), 0x402, &handle)) return;
    const std::string text = std::to_string(port);
    Vexmoor::File::WriteBytes(handle, text.data(), uint32_t(text.size()));
    Vexmoor::File::Close(handle);
}

int32_t ReadPortFile(int32_t* port) {
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::Open(GetPortFilePath().c_str(), 0x1005, &handle)) return *port;
    std::string text;
    Vexmoor::File::FileInfo info;
    if (Vexmoor::File::GetFileInfo(handle, &info) && info.size > 0 && info.size < 4096) {
        text.resize(size_t(info.size));
        if (!Vexmoor::File::ReadBytesAt(handle, text.data(), 0, uint32_t(info.size))) text.clear();
    }
    Vexmoor::File::Close(handle);
    if (!text.empty()) *port = std::atoi(text.c_str());
    return *port;
}

bool HandleHttpRequest(HttpRequest& request, HttpResponse& response) {
    ResourceRequest resourceRequest;
    resourceRequest.verb = request.GetMethod();
    resourceRequest.path = request.GetPath();
    resourceRequest.queryValues = request.GetQueryValues();
    resourceRequest.headerText = request.GetHeaderText();
    resourceRequest.body = request.GetBody();
    ResourceResponse resourceResponse;
    resourceResponse.headerText = "mimetype: JSON";
    DispatchRequest(resourceRequest, resourceResponse);
    response.status = resourceResponse.status;
    response.body = resourceResponse.body;
    return true;
}

bool StartLocalInterface(int32_t* port, bool loopbackOnly, int32_t authorisationMode,
                         const LocalInterfaceGate& gate) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_refuseBrowsers = loopbackOnly;
    g_authorisationMode = authorisationMode;
    const HttpHandler handler = gate.handler ? gate.handler : HandleHttpRequest;
    LogOut(kAgentLog, "Initialize HttpProtocol Server Called.\n");
    if (*port == 0) {
        ReadPortFile(port);
        g_storedPort = *port;
        if (*port == kClientDefaultPort) *port = 0;
    }
    if (!g_server) g_server = std::make_unique<HttpServer>();
    g_server->SetHeadGate(gate.head);
    uint16_t bound = 0;
    const int handed = HandedSocket(*port);
    const bool started =
        (handed >= 0 && g_server->StartOnSocket(handler, nullptr, handed, &bound)) ||
        (*port > 0 && *port <= 65535 &&
         g_server->Start(handler, nullptr, loopbackOnly, uint16_t(*port), uint16_t(*port), &bound)) ||
        g_server->Start(handler, nullptr, loopbackOnly, kFallbackPort, kFallbackPort, &bound) ||
        g_server->Start(handler, nullptr, loopbackOnly, kRangeFirst, kRangeLast, &bound);
    if (!started) return false;
    *port = bound;
    WritePortFile(*port);
    LogOut(kAgentLog, "Agent started on port #%d\n", *port);
    return true;
}

bool StopLocalInterface() {
    std::unique_ptr<HttpServer> server;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        server.swap(g_server);
    }
    if (!server) return false;
    return server->Stop();
}

int32_t GetHttpServerPort() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_server ? int32_t(g_server->GetPort()) : -1;
}

int32_t GetReplacedPort() {
    const int32_t bound = GetHttpServerPort();
    std::lock_guard<std::mutex> lock(g_mutex);
    return (!g_server || g_storedPort != bound) ? g_storedPort : 0;
}

int32_t GetAuthorisationMode() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_authorisationMode;
}

}  // namespace Agent
