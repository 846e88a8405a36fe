#include "Bootstrapper/AgentClient/AgentServer.h"

#include <cstdio>

#include "System/Log/Log.h"
#include "System/Process/Process.h"

namespace Agent {
inline namespace Client {

AgentServer::AgentServer(const char* clientPath, const char* locale, const char* channelName,
                         int32_t transportMode)
    : statusCheck_(std::make_unique<AsyncStatusCheck>("client", clientPath, locale, channelName)),
      transportMode_(transportMode) {}

AgentServer::~AgentServer() = default;

void AgentServer::Connect() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (connected_) return;
    if (!statusCheck_->EnsureRunning(false)) {
        port_ = 0;
        token_ = kNoToken;
        char path[1024] = "";
        statusCheck_->FindAgentPath(path, sizeof path);
        throw AgentLaunchException(path);
    }
    const AgentInfo& info = statusCheck_->GetInfo();
    port_ = uint16_t(info.port);
    token_ = info.authorization;
    agentPid_ = info.pid;
    char path[1024] = "";
    statusCheck_->FindAgentPath(path, sizeof path);
    agentPath_ = path;
    connected_ = true;
    if (token_.empty()) token_ = kNoToken;
}

void AgentServer::Reconnect() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    connected_ = false;
    Connect();
}

void AgentServer::ToggleTransport() {
    int32_t mode;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        transportMode_ = transportMode_ == Transport::NamedPipe ? Transport::Http : Transport::NamedPipe;
        mode = transportMode_;
    }
    Vexmoor::Log::Printf(
        Vexmoor::Log::kChannelAgentClient, "agentclient.log",
        mode == Transport::Http ? "Transport changed to CURL.\n" : "Transport changed to NAMEDPIPE.\n");
}

void AgentServer::Prepare(Transport::Request& request) {
    Connect();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    request.host = "127.0.0.1";
    request.port = port_;
    request.url.clear();
    request.SetHeader("Authorization", token_);
    char pid[16];
    std::snprintf(pid, sizeof pid, "%d", int(Vexmoor::Process::GetCurrentProcessId()));
    request.SetHeader("pid", pid);
    request.pipeName = agentPath_ + ".pipe";
    request.mode = transportMode_;
}

void AgentServer::Unregister() {
    statusCheck_->Cancel();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (port_ == 0) return;
    try {
        Transport::Request request;
        Transport::Response response;
        Prepare(request);
        request.verb = "DELETE";
        request.path = "/agent";
        // A goodbye: the Agent answers it at once or not at all, and a client that quits must
        // not wait the whole bound of a request for it.
        request.totalMilliseconds = Transport::GetHttpBounds().connectMilliseconds;
        Transport::Exchange(request, response);
    } catch (const AgentLaunchException&) {
    }
}

bool AgentServer::ParseBody(const Transport::Response& response, ParsedData& data) {
    data.Clear();
    if (response.body.count == 0) return true;
    return ParseObject(
        std::string_view(reinterpret_cast<const char*>(response.body.bytes), size_t(response.body.count)),
        &data);
}

std::string AgentServer::Token() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return token_;
}
std::string AgentServer::AgentPath() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return agentPath_;
}
uint16_t AgentServer::Port() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return port_;
}
int32_t AgentServer::AgentPid() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return agentPid_;
}
bool AgentServer::IsConnected() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return connected_;
}
int32_t AgentServer::TransportMode() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return transportMode_;
}

}  // namespace Client
}  // namespace Agent
