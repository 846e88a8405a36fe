#include "Bootstrapper/AgentClient/Operation.h"

#include <algorithm>
#include <cstring>

#include "Bootstrapper/AgentClient/Messages.h"

namespace Agent {
inline namespace Client {

int32_t OperationKindOfName(const std::string& name) {
    static const struct {
        const char* name;
        int32_t kind;
    } kKinds[] = {
        {"install", kOpInstall},
        {"update", kOpInstall},
        {"version", kOpVersion},
        {"gamesession", kOpGameSession},
        {"repair", kOpRepair},
        {"uninstall", kOpUninstall},
        {"delinstallres", kOpDeleteInstallResource},
        {"backfill", kOpBackgroundDownload},
        {"move", kOpMove},
        {"modify", kOpModify},
        {"createshortcut", kOpCreateShortcut},
    };
    for (const auto& entry : kKinds)
        if (name == entry.name) return entry.kind;
    return kOpNone;
}

int32_t NormalizeOperationKind(int32_t kind) {
    switch (kind) {
        case kOpInstall:
        case kOpVersion:
        case kOpGameSession:
        case kOpUninstall:
        case kOpDeleteInstallResource:
        case kOpBackgroundDownload:
        case kOpRegister:
        case kOpCreateShortcut:
            return kind;
        default:
            return kOpNone;
    }
}

std::string JsonString(const std::string& text) {
    return ::Json::Write(::Json::Element(text));
}

Operation::Operation(const std::string& uid, bool keepRunning, bool local)
    : state(local ? kOperationStart : kOperationAttach), uid(uid), keepRunning(keepRunning) {}

int32_t Operation::OnNotFound() {
    state = kOperationStart;
    return kMessageBegin;
}

bool Operation::OnAgentError(AgentEvents*, ParsedData&, int32_t) {
    return false;
}

void Operation::OnStartResponse(uint32_t, ParsedData&) {}
void Operation::OnAttachResponse(uint32_t, ParsedData&) {}
void Operation::OnFormResponse(uint32_t, ParsedData&) {}
void Operation::OnProgressResponse(uint32_t, ParsedData&) {}

void Operation::OnStopResponse(uint32_t, ParsedData&) {
    SetPolicyPeriod(GetPeriod());
    Finish();
    changed = true;
}

bool Operation::OnLaunchFailure() {
    SetPolicyPeriod(GetPeriod());
    Finish();
    return true;
}

void Operation::SetBody(Transport::Request& request, std::string text) {
    body = std::move(text);
    request.body = body.c_str();
    request.bodyLength = uint32_t(body.size());
}

void Operation::BuildStartRequest(Transport::Request& request) {
    request.verb = "POST";
    request.path = GetPath();
    SetBody(request, "{\"uid\":" + JsonString(uid) + "}");
}

void Operation::BuildAttachRequest(Transport::Request& request) {
    BuildProgressRequest(request);
}

void Operation::BuildFormRequest(Transport::Request&) {}

void Operation::BuildProgressRequest(Transport::Request& request) {
    request.verb = "GET";
    request.path = responsePath.c_str();
    request.body = nullptr;
    request.bodyLength = 0;
}

void Operation::BuildStopRequest(Transport::Request& request) {
    request.verb = "DELETE";
    request.path = responsePath.c_str();
    request.body = nullptr;
    request.bodyLength = 0;
}

int32_t Operation::Begin() {
    return state == kOperationFinished ? kMessageDone : kMessageSend;
}

bool Operation::Cancel() {
    cancelled = true;
    return Stop();
}

bool Operation::Stop() {
    if (state == kOperationFinished) return false;
    state = kOperationStopping;
    return true;
}

bool Operation::ShouldResend() {
    if (resendCount++ <= resendLimit) return true;
    SetPolicyPeriod(GetPeriod());
    Finish();
    return false;
}

const Vexmoor::Util::HashedName& Operation::GetKey() {
    if (!keyMade_) {
        key_ = Vexmoor::Util::HashedName(uid + " " + GetName());
        keyMade_ = true;
    }
    return key_;
}

void Operation::Trigger() {
    if (policyHandler) policyHandler->RunNow(GetKey());
}

void Operation::SetPolicyPeriod(uint32_t milliseconds) {
    if (policyHandler) policyHandler->SetPeriod(GetKey(), milliseconds);
}

OperationStatus Operation::Status() const {
    if (state == kOperationFinished || state == kOperationStopping)
        return cancelled ? kOperationCancelled : kOperationEnded;
    return kOperationRunning;
}

IgnoredOperation::IgnoredOperation(const std::string& uid) : Operation(uid, true, true) {
    state = kOperationFinished;
}

Scoped<Operation> MakeIgnoredOnly(int32_t kind, const std::string& uid, const Scoped<GameData>&, bool) {
    if (kind == kOpNone) return Scoped<Operation>(new IgnoredOperation(uid));
    return {};
}

GameResource::GameResource(const std::string& uid, const Scoped<PolicyHandler>& handler,
                           OperationFactory factory)
    : uid_(uid),
      path_("/game/" + uid),
      handler_(handler),
      game_(new GameData(uid)),
      factory_(factory ? std::move(factory) : OperationFactory(MakeIgnoredOnly)) {
    const Scoped<Operation> version = GetOperation(kOpVersion, true);
    if (version && handler_) {
        handler_->SetPeriod(version->GetKey(), version->GetPeriod());
        handler_->RunNow(version->GetKey());
    }
}

Scoped<Operation> GameResource::FindOperation(int32_t kind) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const Scoped<Operation>& operation : operations_)
        if (operation->GetType() == kind) return operation;
    return {};
}

Scoped<Operation> GameResource::GetOperation(int32_t kind, bool local) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    kind = NormalizeOperationKind(kind);
    if (Scoped<Operation> found = FindOperation(kind)) return found;
    Scoped<Operation> operation = factory_(kind, uid_, game_, local);
    if (!operation) return {};
    operation->policyHandler = handler_;
    operations_.push_back(operation);
    if (handler_) {
        const Scoped<BaseMessage> message(new OperationMessage(operation));
        handler_->AddPolicy(operation->GetKey(), Scoped<Policy>(new Policy(message, kNoRepeat)));
    }
    return operation;
}

Scoped<ServerData> GameResource::ServerSnapshot() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return game_->serverData;
}

int32_t GameResource::OperationState(int32_t kind) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const Scoped<Operation> operation = FindOperation(kind);
    return operation ? operation->state : -1;
}

bool GameResource::Answered() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return answered_;
}

bool GameResource::ForgetServerData() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    answered_ = true;
    const bool wasValid = game_->serverData->valid;
    game_->serverData = Scoped<ServerData>(new ServerData);
    return wasValid;
}

bool GameResource::ApplyGameReply(const Scoped<ServerData>& server,
                                  const std::vector<std::pair<std::string, std::string>>& operations) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    answered_ = true;
    if (game_->serverData->seen && server->playable)
        becamePlayable = GameData::SetPlayable(*game_, true);
    else
        becamePlayable = false;
    bool changed = GameData::ApplyServerData(*game_, server);
    for (const auto& [name, path] : operations) {
        const Scoped<Operation> operation = GetOperation(OperationKindOfName(name), false);
        if (!operation || operation->responsePath == path) continue;
        operation->responsePath = path;
        changed = true;
    }
    return changed || becamePlayable;
}

void GameResource::SetValid(bool flag) {
    GameData::SetValid(*game_, flag);
}

bool GameResource::SetPath(const std::string& path) {
    if (path == path_) return false;
    path_ = path;
    return true;
}

void GameResource::SetLocalRequest(const Scoped<LocalRequestInfo>& request) {
    game_->localRequest = request;
    TriggerInstall();
}

void GameResource::TriggerInstall() {
    if (const Scoped<Operation> install = GetOperation(kOpInstall, true)) install->Trigger();
}

namespace {

// The member into the field when it is of the type; the change bits it gives when it is new.
int32_t TakeText(const ::Json::Object& data, const char* key, std::string* field, int32_t bits) {
    std::string value;
    if (!Json::GetString(data, key, &value) || value == *field) return 0;
    *field = std::move(value);
    return bits;
}

}  // namespace

void GameResource::ApplyFormAnswers(const ParsedData& data) {
    if (!game_->localRequest) game_->localRequest = Scoped<LocalRequestInfo>(new LocalRequestInfo);
    LocalRequestInfo& request = *game_->localRequest;
    const ::Json::Object& object = data.object;

    int32_t bits = TakeText(object, "game_dir", &request.gameFolder, 3);
    bool flag = false;
    if (Json::GetBool(object, "eula", &flag) && flag != request.eulaAccepted) {
        request.eulaAccepted = flag;
        bits |= 1;
    }
    int32_t level = 0;
    if (Json::GetInt(object, "expansionLevel", &level) && level != request.expansionLevel) {
        request.expansionLevel = level;
        bits |= 2;
    }
    bits |= TakeText(object, "primary_language", &request.language, 3);
    std::string language;
    if (Json::GetString(object, "add_language", &language)) {
        auto& list = request.furtherLanguages;
        if (std::find(list.begin(), list.end(), language) == list.end()) {
            list.push_back(language);
            bits |= 3;
        }
    }
    if (Json::GetString(object, "remove_language", &language)) {
        auto& list = request.furtherLanguages;
        const auto found = std::find(list.begin(), list.end(), language);
        if (found != list.end()) {
            list.erase(found);
            bits |= 3;
        }
    }
    bits |= TakeText(object, "selected_locale", &request.selectedLocale, 3);
    bits |= TakeText(object, "selected_locale_audio", &request.audioLocale, 3);
    bits |= TakeText(object, "shortcut", &request.shortcut, 3);
    static const char* const kTomeKeys[] = {"tome_path", "tome_dir", "tome_torrent"};
    for (int32_t kind = 0; kind < 3; ++kind) {
        std::string location;
        if (!Json::GetString(object, kTomeKeys[kind], &location)) continue;
        if (location != request.tomeLocation || kind != request.tomeKind) {
            request.tomeLocation = std::move(location);
            request.tomeKind = kind;
            bits |= 3;
        }
        break;
    }
    if (Json::GetBool(object, "finalized", &flag) && flag != request.finalized) {
        request.finalized = flag;
        bits |= 3;
    }

    const ::Json::Element* interrupt = object.Find("force_interrupt");
    if ((bits == 0 && interrupt && interrupt->IsBoolean()) || (bits & 1)) TriggerInstall();
}

void GameResource::StopOperations() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const Scoped<Operation>& operation : operations_)
        if (!operation->keepRunning) operation->Stop();
}

void GameResource::StopBackgroundDownloads(int32_t kind) {
    if (kind != kOpInstall && kind != kOpGameSession) return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const Scoped<Operation>& operation : operations_)
        if (operation->GetType() == kOpBackgroundDownload) operation->Stop();
}

}  // namespace Client
}  // namespace Agent
