#include "Launcher/AgentClient/AgentClient.h"

#include <curl/curl.h>

#include <cstdio>

#include "Launcher/AgentClient/Readers.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Shared/Json/Json.h"
#include "Shared/LocalAgent/AsyncStatusCheck.h"
#include "System/Log/Log.h"

namespace Kestrin {

AgentInterface::~AgentInterface() = default;

AgentClient::AgentClient() : cell_(OpenConnection()) {
    EnsureAgent();
}

AgentClient::AgentClient(AgentConnectionCell* cell) : cell_(cell) {}

AgentClient::~AgentClient() {
    if (cell_) CloseConnection(cell_);
}

Agent::AsyncStatusCheck* AgentClient::CreateStatusCheck() {
    curl_global_init(CURL_GLOBAL_ALL);
    const Game* game = GetCurrentGame();
    return Agent::AsyncStatusCheck::Create(GetLauncherAppPath(), game->gameLocale.c_str());
}

void AgentClient::DestroyStatusCheck(Agent::AsyncStatusCheck* check) {
    curl_global_cleanup();
    Agent::AsyncStatusCheck::Destroy(check);
}

AgentConnectionCell* AgentClient::OpenConnection() {
    auto* cell = new AgentConnectionCell;
    cell->connection = CreateStatusCheck();
    return cell;
}

void AgentClient::CloseConnection(AgentConnectionCell*& cell) {
    if (!cell) return;
    DestroyStatusCheck(cell->connection);
    delete cell;
    cell = nullptr;
}

std::string AgentClient::MakeBaseUrl(const AgentConnectionCell* cell, bool withSlash) {
    int port = 0;
    if (cell && cell->fixedPort != 0)
        port = cell->fixedPort;
    else if (cell && cell->connection)
        port = int(cell->connection->GetAgentInfo().port);
    char url[64];
    std::snprintf(url, sizeof url, "http://127.0.0.1:%d%s", port, withSlash ? "/" : "");
    return url;
}

bool AgentClient::ResourceExists(const AgentConnectionCell*, const std::string& url) {
    std::string reply;
    int32_t curlResult = 0, httpStatus = 0;
    try {
        const bool done =
            Transport::Get(Transport::GetAuthorizationToken(), url, &reply, &curlResult, &httpStatus);
        return done && httpStatus != 404;
    } catch (...) {
        return false;
    }
}

bool AgentClient::EnsureAgent() {
    // A fixed port names an Agent that is known to run.
    if (cell_ && !cell_->connection && cell_->fixedPort != 0) return CheckAgent();
    if (!cell_ || !cell_->connection || !cell_->connection->EnsureAgentRunning()) return false;
    return CheckAgent();
}

void AgentClient::StopConnecting() {
    if (cell_ && cell_->connection) cell_->connection->Cancel();
}

bool AgentClient::HasFoundAgent() const {
    return !cell_ || !cell_->connection || cell_->connection->GetAgentInfo().running;
}

bool AgentClient::CheckAgent() {
    try {
        const std::string url = MakeBaseUrl(cell_, true) + "agent";
        std::string reply;
        int32_t curlResult = 0, httpStatus = 0;
        if (!Transport::Get(Transport::GetAuthorizationToken(), url, &reply, &curlResult, &httpStatus)) {
            Transport::ThrowRequestError(curlResult, url, "GET", httpStatus);
            return false;
        }
        Json::Element parsed;
        if (!Transport::ParseJson(reply, &parsed))
            throw EngineException(kErrorInvalidJson, "parseJSON failure");
        Command command;
        AgentPresentResult present(command);
        if (parsed.IsObject()) ReadAgentPresentReply(parsed.AsObject(), present);
        // A reply without a token leaves the one the requests carry.
        if (!present.authorization.empty()) Transport::SetAuthorizationToken(present.authorization);
        if (present.agentPid != -1) agentPid_ = present.agentPid;
        return true;
    } catch (const EngineException& e) {
        Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, GetAgentClientLogPath(),
                             "AgentRunning Engine Exception: %s\n\n", e.GetMessage().c_str());
        return false;
    }
}

}  // namespace Kestrin
