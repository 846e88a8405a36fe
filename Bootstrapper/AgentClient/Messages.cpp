#include "Bootstrapper/AgentClient/Messages.h"

#include "Bootstrapper/AgentClient/ClientRecords.h"
#include "Bootstrapper/AgentClient/Events.h"

namespace Agent {
inline namespace Client {

std::vector<std::pair<std::string, std::string>> ReadOperationList(const ::Json::Object& reply) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const ::Json::Element* list = reply.Find("operations");
    if (!list || !list->IsArray()) return pairs;
    for (const ::Json::Element& element : list->AsArray()) {
        if (!element.IsObject()) continue;
        std::string name, path;
        if (ReadFirstStringMember(element.AsObject(), &name, &path)) pairs.emplace_back(name, path);
    }
    return pairs;
}

void GameMessage::OnResponse(uint32_t, ParsedData& data) {
    const Scoped<ServerData> server(new ServerData);
    server->valid = true;
    ParseGameData(data.object, server.Get());
    const auto pairs = ReadOperationList(data.object);
    game_->SetValid(true);
    state = game_->ApplyGameReply(server, pairs) ? kMessageReport : kMessageDone;
}

void GameMessage::Report(AgentEvents* events) {
    const Scoped<GameData>& game = game_->Game();
    if (!game->serverData->valid) {
        events->OnGameNotInstalled(game_->Uid());
        return;
    }
    if (game_->becamePlayable) {
        events->OnGameBecamePlayable(game_->Uid());
        game_->becamePlayable = false;
    }
    events->OnGameData(game_->Uid(), game);
}

void GameMessage::OnNotFound() {
    // Under the resource's lock: other threads read the record.
    state = game_->ForgetServerData() ? kMessageReport : kMessageDone;
}

const char* OperationMessage::GetPath() {
    return operation_->state != kOperationStart ? operation_->responsePath.c_str() : operation_->GetPath();
}

void OperationMessage::BuildRequest(Transport::Request& request) {
    switch (operation_->state) {
        case kOperationStart:
            operation_->BuildStartRequest(request);
            break;
        case kOperationAttach:
            operation_->BuildAttachRequest(request);
            break;
        case kOperationForm:
            operation_->BuildFormRequest(request);
            break;
        case kOperationProgress:
            operation_->BuildProgressRequest(request);
            break;
        case kOperationStopping:
            operation_->BuildStopRequest(request);
            break;
        default:
            break;
    }
}

void OperationMessage::OnResponse(uint32_t status, ParsedData& data) {
    Operation& operation = *operation_;
    operation.changed = false;
    switch (operation.state) {
        case kOperationStart:
            operation.OnStartResponse(status, data);
            break;
        case kOperationAttach:
            operation.OnAttachResponse(status, data);
            break;
        case kOperationForm:
            operation.OnFormResponse(status, data);
            break;
        case kOperationProgress:
            operation.OnProgressResponse(status, data);
            break;
        case kOperationStopping:
            operation.OnStopResponse(status, data);
            break;
        default:
            state = kMessageDone;
            return;
    }
    state = operation.changed ? kMessageReport : kMessageDone;
}

void OperationMessage::OnAgentError(AgentEvents* events, ParsedData& data) {
    int32_t code = 0;
    if (!Json::GetInt(data.object, "error", &code)) return;
    if (operation_->OnAgentError(events, data, code)) return;
    AgentErrorData error;
    error.uid = operation_->uid;
    error.code = code;
    const ::Json::Element* details = data.object.Find("error_details");
    if (details && details->IsObject()) ReadStringMap(details->AsObject(), &error.details);
    if (code == 2600) Json::GetString(data.object, "error_message", &error.message);
    if (events) events->OnError(error);
    operation_->Finish();
}

void OperationMessage::Reset() {
    restarted_ = false;
    BaseMessage::Reset();
}

void OperationMessage::OnNotFound() {
    int32_t next = operation_->OnNotFound();
    if (next == kMessageBegin) {
        if (restarted_) next = kMessageDone;
        restarted_ = true;
    }
    state = next;
}

bool OperationMessage::OnLaunchFailure() {
    state = kMessageDone;
    return operation_->OnLaunchFailure();
}

}  // namespace Client
}  // namespace Agent
