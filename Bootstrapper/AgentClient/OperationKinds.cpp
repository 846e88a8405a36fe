#include "Bootstrapper/AgentClient/OperationKinds.h"

#include <stdexcept>

#include "Bootstrapper/AgentClient/Messages.h"

namespace Agent {
inline namespace Client {

namespace {

constexpr uint32_t kInstallPoll = 500;
constexpr uint32_t kVersionPoll = 200;
constexpr uint32_t kSessionPoll = 5000;

void TakeResponsePath(const ParsedData& data, std::string* path) {
    Json::GetString(data.object, "response_uri", path);
}

void RunGamePolicy(const Scoped<PolicyHandler>& handler, const Vexmoor::Util::HashedName& key) {
    if (handler) handler->RunNow(key);
}

}  // namespace

// --- Install or update ---------------------------------------------------------------------------

InstallOperation::InstallOperation(const std::string& uid, const Scoped<GameData>& game, bool local)
    : Operation(uid, false, local),
      game_(game ? game : Scoped<GameData>(new GameData(uid))),
      form_(new InstallForm),
      progress_(new InstallProgressInfo),
      newInstall_(!GameValid()) {}

const char* InstallOperation::GetPath() {
    return GameValid() ? "/update" : "/install";
}

int32_t InstallOperation::Begin() {
    if (pendingState_ == kOperationProgress &&
        (state == kOperationStart || state == kOperationAttach || state == kOperationForm)) {
        state = kOperationProgress;
        pendingState_ = 0;
    }
    switch (state) {
        case kOperationStart:
            if (!GameValid() && blobUrl_.empty()) return kMessageReport;
            return kMessageSend;
        case kOperationProgress:
            if (progress_->state == kTaskComplete || progress_->state == kTaskEnded) {
                state = kOperationFinished;
                RunGamePolicy(policyHandler, game_->key);
                return kMessageReport;
            }
            return kMessageSend;
        case kOperationFinished:
            Finish();
            return kMessageDone;
        default:
            return kMessageSend;
    }
}

void InstallOperation::BuildStartRequest(Transport::Request& request) {
    request.verb = "POST";
    request.path = GetPath();
    std::string text = "{\"uid\":" + JsonString(uid);
    if (!GameValid()) text += ",\"blob_url\":" + JsonString(blobUrl_);
    SetBody(request, text + "}");
}

void InstallOperation::BuildFormRequest(Transport::Request& request) {
    request.verb = "POST";
    request.path = responsePath.c_str();
    const LocalRequestInfo none;
    SetBody(request, WriteInstallRequest(game_->localRequest ? *game_->localRequest : none));
}

void InstallOperation::OnStartResponse(uint32_t status, ParsedData& data) {
    if (status == 200) {
        pendingState_ = kOperationProgress;
        SetPolicyPeriod(kInstallPoll);
    } else if (status == 201) {
        state = kOperationForm;
        const ::Json::Element* form = data.object.Find("form");
        if (form && form->IsObject()) ParseInstallForm(form->AsObject(), form_.Get());
    }
    TakeResponsePath(data, &responsePath);
    changed = true;
}

void InstallOperation::OnAttachResponse(uint32_t status, ParsedData& data) {
    if (status == 201) {
        state = kOperationForm;
        const ::Json::Element* form = data.object.Find("form");
        if (form && form->IsObject()) ParseInstallForm(form->AsObject(), form_.Get());
    } else if (status == 200) {
        state = kOperationProgress;
        SetPolicyPeriod(kInstallPoll);
        OnProgressResponse(200, data);
    }
    changed = true;
}

void InstallOperation::OnFormResponse(uint32_t status, ParsedData& data) {
    resendingAnswers_ = false;
    if (status == 200) {
        pendingState_ = kOperationProgress;
        formAccepted_ = true;
        answered_ = true;
        answeredBy_ = data.agentPid;
        sawTaskRun_ = false;
        SetPolicyPeriod(kInstallPoll);
    } else {
        const ::Json::Element* form = data.object.Find("form");
        if (form && form->IsObject()) ParseInstallForm(form->AsObject(), form_.Get());
        // The refused answers are not sent again: new ones trigger the operation.
        SetPolicyPeriod(kNoRepeat);
    }
    changed = true;
}

bool InstallOperation::TaskWasReset(const InstallProgressInfo& progress, const ParsedData& data) const {
    if (!answered_ || progress.state != kTaskIdle) return false;
    // Right after the answers the task may not have left its reset state yet: only a task seen
    // running before, or an answer from another Agent process, says the work was lost.
    const bool otherAgent = answeredBy_ > 0 && data.agentPid > 0 && data.agentPid != answeredBy_;
    return sawTaskRun_ || otherAgent;
}

void InstallOperation::OnProgressResponse(uint32_t, ParsedData& data) {
    InstallProgressInfo copy;
    copy.CopyFrom(*progress_);
    copy.error = 0;
    InstallProgressInfo::Read(data.object, &copy);
    if (TaskWasReset(copy, data)) {
        // The Agent was restarted during the install and never starts one from its saved form by
        // itself: the answers it accepted before go again (as polling it would only ever hear the
        // reset state). A refusal of them asks the front end through the form as usual.
        answered_ = false;
        resendingAnswers_ = true;
        state = kOperationForm;
        SetPolicyPeriod(kInstallPoll);
        return;
    }
    if (copy.state != kTaskIdle) sawTaskRun_ = true;
    if (!InstallProgressInfo::Equals(copy, *progress_)) {
        copy.previousError = progress_->error;
        progress_->CopyFrom(copy);
        changed = true;
    }
    const Scoped<ServerData>& server = game_->serverData;
    if (progress_->state == kTaskComplete && server && server->updateMethod == 1 && progress_->playable &&
        progress_->updateApplied)
        server->ready = true;
}

void InstallOperation::OnStopResponse(uint32_t, ParsedData&) {
    const double progress = progress_->progress;
    const double playable = progress_->playableProgress;
    Finish();
    progress_->progress = progress;
    progress_->playableProgress = playable;
    changed = true;
}

void InstallOperation::Finish() {
    pendingState_ = 0;
    state = kOperationFinished;
    InstallProgressInfo& p = *progress_;
    p.state = kTaskReset;
    p.downloadRate = 0;
    p.downloadRemaining = 0;
    p.progress = 0;
    p.playableProgress = 0;
    p.timePlayable = 0;
    p.timeComplete = 0;
    p.updateApplied = false;
    newInstall_ = !GameValid();
    SetPolicyPeriod(GetPeriod());
}

bool InstallOperation::OnAgentError(AgentEvents* events, ParsedData&, int32_t) {
    if (events) events->OnInstallFailed(uid, newInstall_);
    Finish();
    lastStatus_ = kOperationEnded;
    if (events) {
        events->OnOperationStatus(uid, kOpInstall, kOperationEnded);
        events->OnInstallProgress(uid, progress_);
    }
    return false;
}

void InstallOperation::Report(AgentEvents* events) {
    if (state == kOperationStart && blobUrl_.empty()) events->OnBlobUrlRequired(uid);
    if (state == kOperationForm) {
        // Answers just accepted need no second request for them.
        if (!formAccepted_ && !resendingAnswers_) events->OnFormRequired(uid, form_);
    } else if (state == kOperationProgress) {
        events->OnInstallProgress(uid, progress_);
        const Scoped<ServerData>& server = game_->serverData;
        if (server->playable != progress_->playable || (progress_->state == kTaskRunning && !server->valid))
            RunGamePolicy(policyHandler, game_->key);
        if (progress_->previousError != progress_->error) {
            if (progress_->previousError != 0) events->OnErrorCleared(uid, int(progress_->previousError));
            if (progress_->error != 0) {
                AgentErrorData error;
                error.uid = uid;
                error.code = int32_t(progress_->error);
                error.details = progress_->errorDetails;
                error.known = server->valid ? 1 : 0;
                events->OnError(error);
            }
        }
    }
    if (formAccepted_) {
        events->OnInstallAccepted(uid);
        formAccepted_ = false;
    }
    if (!GameValid() && (state == kOperationStart || state == kOperationAttach || state == kOperationForm))
        return;
    const int32_t status = Status();
    if (status == lastStatus_) return;
    lastStatus_ = status;
    events->OnOperationStatus(uid, kOpInstall, OperationStatus(status));
    if (status == kOperationRunning)
        events->OnInstallStarted(uid, newInstall_);
    else if (progress_->state == kTaskComplete)
        events->OnInstallComplete(uid, game_->serverData->currentVersion, newInstall_);
}

void InstallOperation::SetBlobUrl(int32_t dataKind, const std::string& text) {
    if (dataKind != kInstallBlobUrl) return;
    blobUrl_ = text;
    Trigger();
}

void InstallOperation::Restart() {
    switch (state) {
        case kOperationFinished:
            if (!GameValid()) {
                game_->localRequest = Scoped<LocalRequestInfo>(new LocalRequestInfo);
                form_ = Scoped<InstallForm>(new InstallForm);
                blobUrl_.clear();
                progress_ = Scoped<InstallProgressInfo>(new InstallProgressInfo);
                cancelled = false;
                formAccepted_ = false;
            }
            state = kOperationStart;
            break;
        case kOperationStopping:
            state = kOperationProgress;
            break;
        case kOperationForm:
            break;
        default:
            return;
    }
    Trigger();
}

AgentUpdateOperation::AgentUpdateOperation() : InstallOperation(kAgentUpdateUid, Scoped<GameData>(), false) {
    responsePath = "/agent";
}

// --- Version check -------------------------------------------------------------------------------

VersionOperation::VersionOperation(const std::string& uid, const Scoped<GameData>& game, bool local)
    : Operation(uid, true, local), game_(game ? game : Scoped<GameData>(new GameData(uid))) {}

int32_t VersionOperation::Begin() {
    const Scoped<ServerData>& server = game_->serverData;
    waitedForGame_ = !server || !server->valid || server->updateMethod == 2;
    if (waitedForGame_) return kMessageDone;
    if (state == kOperationFinished) state = kOperationStart;
    return kMessageSend;
}

void VersionOperation::OnStartResponse(uint32_t status, ParsedData& data) {
    if (status != 200) return;
    state = kOperationProgress;
    SetPolicyPeriod(kVersionPoll);
    TakeResponsePath(data, &responsePath);
}

void VersionOperation::OnProgressResponse(uint32_t, ParsedData& data) {
    int32_t task = 0;
    if (!Json::GetInt(data.object, "state", &task) || uint32_t(task) != kTaskComplete) return;
    bool playable = false, needsRebase = false;
    std::string localVersion;
    Json::GetBool(data.object, "playable", &playable);
    Json::GetBool(data.object, "needs_rebase", &needsRebase);
    Json::GetString(data.object, "local_version", &localVersion);
    const ServerData& server = *game_->serverData;
    if (playable != server.playable || localVersion != server.localVersion ||
        needsRebase != server.needsRebase) {
        changed = !playable;
        RunGamePolicy(policyHandler, game_->key);
    }
    Finish();
    SetPolicyPeriod(GetPeriod());
}

bool VersionOperation::OnAgentError(AgentEvents*, ParsedData&, int32_t error) {
    // After any error the next check waits for its hour, not for the 200 ms poll.
    SetPolicyPeriod(GetPeriod());
    if (error != kNothingToCheck) return false;
    Finish();
    return true;
}

void VersionOperation::Report(AgentEvents* events) {
    events->OnVersion(uid, game_->serverData->currentVersion);
}

void VersionOperation::Rerun() {
    // The first run comes when the game resource is made, before its record has been read: left
    // in the start state it would be asked for again only an hour later.
    if (state == kOperationStart && !waitedForGame_) return;
    if (state == kOperationFinished) state = kOperationStart;
    Trigger();
}

// --- Game session --------------------------------------------------------------------------------

// Made by the client it waits for a launch: only a queued launch puts it in the start state.
ExecuteOperation::ExecuteOperation(const std::string& uid, bool local) : Operation(uid, true, local) {
    if (local) state = kOperationFinished;
}

int32_t ExecuteOperation::Begin() {
    if (state == kOperationStart && launches_.empty()) return kMessageDone;
    return Operation::Begin();
}

void ExecuteOperation::BuildStartRequest(Transport::Request& request) {
    request.verb = "POST";
    request.path = GetPath();
    ::Json::Object object;
    object.Append("uid", ::Json::Element(uid));
    if (!launches_.empty()) {
        const Scoped<GameSession> launch = launches_.front();
        launches_.pop_front();
        if (!launch->launchArguments.empty()) {
            ::Json::Array arguments;
            for (const std::string& argument : launch->launchArguments)
                arguments.push_back(::Json::Element(argument));
            object.Append("launch_arguments", ::Json::Element(std::move(arguments)));
        }
        if (launch->run64Bit) object.Append("run64bit", ::Json::Element(true));
    }
    SetBody(request, ::Json::Write(::Json::Element(std::move(object)), ::Json::NumberStyle::Fixed));
}

void ExecuteOperation::OnStartResponse(uint32_t status, ParsedData& data) {
    if (status == 200) {
        state = kOperationProgress;
        SetPolicyPeriod(kSessionPoll);
        if (!launches_.empty()) {
            // Inside the operation's own run the policy's MarkRun undoes the trigger, so the next
            // launch goes out one period later.
            state = kOperationStart;
            Trigger();
        }
    }
    TakeResponsePath(data, &responsePath);
    changed = true;
}

void ExecuteOperation::ReadSessions(const ParsedData& data) {
    std::vector<Scoped<GameSession>> found;
    for (const ::Json::Member& member : data.object) {
        if (!member.value.IsObject()) continue;
        const Scoped<GameSession> session(new GameSession);
        if (ParseGameSession(member.value.AsObject(), session) && session->pid > 0 &&
            session->pid <= 0x7fffffffu)
            found.push_back(session);
    }
    sessions_ = std::move(found);
}

void ExecuteOperation::OnAttachResponse(uint32_t status, ParsedData& data) {
    if (status != 200) return;
    ReadSessions(data);
    changed = true;
    // A listed session without a live process has ended: left attaching, it would never say so.
    if (sessions_.empty()) {
        state = kOperationFinished;
        SetPolicyPeriod(GetPeriod());
        return;
    }
    state = kOperationProgress;
    SetPolicyPeriod(kSessionPoll);
}

void ExecuteOperation::OnProgressResponse(uint32_t, ParsedData& data) {
    ReadSessions(data);
    if (!sessions_.empty()) return;
    state = kOperationFinished;
    SetPolicyPeriod(GetPeriod());
    changed = true;
}

int32_t ExecuteOperation::OnNotFound() {
    sessions_.clear();
    state = kOperationFinished;
    SetPolicyPeriod(GetPeriod());
    return kMessageReport;
}

void ExecuteOperation::Report(AgentEvents* events) {
    events->OnOperationStatus(uid, kOpGameSession,
                              state == kOperationFinished ? kOperationEnded : kOperationRunning);
}

void ExecuteOperation::QueueLaunch(const std::vector<std::string>& arguments, bool run64Bit) {
    const Scoped<GameSession> launch(new GameSession);
    launch->launchArguments = arguments;
    launch->run64Bit = run64Bit;
    launches_.push_back(launch);
}

void ExecuteOperation::StartPending() {
    if (launches_.empty()) return;
    state = kOperationStart;
    Trigger();
}

// --- Uninstall -----------------------------------------------------------------------------------

UninstallOperation::UninstallOperation(const std::string& uid, const Scoped<GameData>& game, bool local)
    : Operation(uid, true, local),
      deletePath_("/game/" + uid),
      game_(game ? game : Scoped<GameData>(new GameData(uid))) {}

void UninstallOperation::BuildStartRequest(Transport::Request& request) {
    request.verb = "DELETE";
    request.path = deletePath_.c_str();
    request.body = nullptr;
    request.bodyLength = 0;
}

void UninstallOperation::Forget() {
    state = kOperationFinished;
    game_->localRequest = Scoped<LocalRequestInfo>(new LocalRequestInfo);
    game_->serverData = Scoped<ServerData>(new ServerData);
}

void UninstallOperation::OnStartResponse(uint32_t status, ParsedData&) {
    if (status == 200) Forget();
    changed = true;
}

int32_t UninstallOperation::OnNotFound() {
    Forget();
    return kMessageReport;
}

void UninstallOperation::Report(AgentEvents* events) {
    if (state == kOperationFinished && !game_->serverData->valid) events->OnGameNotInstalled(uid);
}

void UninstallOperation::RestartIfFinished() {
    if (state != kOperationFinished) return;
    state = kOperationStart;
    Trigger();
}

// --- Removal of the install resource -------------------------------------------------------------

DeleteInstallResourceOperation::DeleteInstallResourceOperation(const std::string& uid, bool local)
    : Operation(uid, true, local), deletePath_("/install/" + uid) {
    // Its reply is never read: it stays ready to send at every trigger.
    state = kOperationStart;
}

void DeleteInstallResourceOperation::BuildStartRequest(Transport::Request& request) {
    request.verb = "DELETE";
    request.path = deletePath_.c_str();
    request.body = nullptr;
    request.bodyLength = 0;
}

// --- Background download -------------------------------------------------------------------------

BackfillOperation::BackfillOperation(const std::string& uid, const Scoped<GameData>& game, bool local)
    : Operation(uid, true, local),
      game_(game ? game : Scoped<GameData>(new GameData(uid))),
      progress_(new BackfillProgressInfo) {}

int32_t BackfillOperation::Begin() {
    if (!game_->serverData || !game_->serverData->valid) return kMessageDone;
    if (state == kOperationFinished) state = kOperationStart;
    return kMessageSend;
}

void BackfillOperation::BuildStartRequest(Transport::Request& request) {
    request.verb = "POST";
    if (progress_->error != 0) {
        request.path = responsePath.c_str();
        SetBody(request, "{\"paused\": false}");
        return;
    }
    request.path = GetPath();
    SetBody(request, "{\"uid\":" + JsonString(uid) +
                         ",\"background_download\": " + (backgroundDownload_ ? "true" : "false") + "}");
}

void BackfillOperation::OnStartResponse(uint32_t status, ParsedData& data) {
    if (status == 200) {
        state = kOperationProgress;
        SetPolicyPeriod(kInstallPoll);
    } else if (status == 400) {
        Finish();
    }
    TakeResponsePath(data, &responsePath);
    changed = true;
}

void BackfillOperation::OnProgressResponse(uint32_t, ParsedData& data) {
    BackfillProgressInfo copy;
    copy.CopyFrom(*progress_);
    copy.error = 0;
    copy.previousError = 0;
    BackfillProgressInfo::Read(data.object, &copy);
    switch (copy.state) {
        case kTaskDone:
            RunGamePolicy(policyHandler, game_->key);
            Finish();
            break;
        case kTaskRestart:
            // The period stays: the next run starts the background download again.
            state = kOperationFinished;
            break;
        case kTaskEnded:
            progress_->previousError = int32_t(progress_->error);
            progress_->state = copy.state;
            progress_->error = copy.error;
            progress_->progress = copy.progress;
            progress_->paused = copy.paused;
            changed = true;
            Finish();
            break;
        default:
            break;
    }
    if (!BackfillProgressInfo::Equals(copy, *progress_)) {
        copy.previousError = int32_t(progress_->error);
        progress_->CopyFrom(copy);
        changed = true;
    }
}

void BackfillOperation::Finish() {
    progress_->previousError = 0;
    state = kOperationFinished;
    SetPolicyPeriod(GetPeriod());
}

bool BackfillOperation::OnAgentError(AgentEvents* events, ParsedData&, int32_t) {
    Finish();
    lastStatus_ = kOperationEnded;
    if (events) {
        events->OnOperationStatus(uid, kOpBackgroundDownload, kOperationEnded);
        events->OnBackfillProgress(uid, progress_);
    }
    return false;
}

void BackfillOperation::Report(AgentEvents* events) {
    const int32_t status = Status();
    if (status != lastStatus_) {
        lastStatus_ = status;
        events->OnOperationStatus(uid, kOpBackgroundDownload, OperationStatus(status));
        if (status == kOperationRunning) events->OnBackfillStarted(uid);
        if (state == kOperationFinished) events->OnBackfillComplete(uid);
    }
    if (state == kOperationProgress) events->OnBackfillProgress(uid, progress_);
    if (progress_->error > 0 && progress_->paused) {
        AgentErrorData error;
        error.uid = uid;
        error.code = int32_t(progress_->error);
        error.known = 1;
        events->OnError(error);
    } else if (progress_->error == 0 && progress_->previousError > 0) {
        events->OnErrorCleared(uid, progress_->previousError);
    }
}

void BackfillOperation::Start(bool backgroundDownload) {
    cancelled = false;
    backgroundDownload_ = backgroundDownload;
    if (state == kOperationStart) return;
    if (state == kOperationFinished) state = kOperationStart;
    Trigger();
}

// --- Registration of a game folder ---------------------------------------------------------------

RegisterOperation::RegisterOperation(const std::string& uid, bool) : Operation(uid, false, true) {}

bool RegisterOperation::SetInstructions(int32_t dataKind, const std::string& text) {
    if (state == kOperationFinished) state = kOperationStart;
    if (state != kOperationStart) return true;
    if (dataKind == kRegisterInstructionsUrl) {
        instructionsUrl_ = text;
    } else if (dataKind == kRegisterBody) {
        ParsedData probe;
        if (!ParseObject(text, &probe)) {
            Finish();
            return false;
        }
        bodyText_ = text;
    }
    Trigger();
    return true;
}

void RegisterOperation::BuildStartRequest(Transport::Request& request) {
    request.verb = "POST";
    request.path = GetPath();
    std::string text;
    try {
        text = WriteRegisterRequest(instructionsUrl_, bodyText_, name_, uid);
    } catch (const std::invalid_argument&) {
        // Refused when it was handed over; never sent as it stands.
        text = WriteRegisterRequest(instructionsUrl_, "", name_, uid);
    }
    SetBody(request, text);
}

void RegisterOperation::TakeResult(const ParsedData& data) {
    if (!Json::GetString(data.object, "result_uri", &resultPath_)) return;
    if (!policyHandler) return;
    policyHandler->RunNow(Vexmoor::Util::HashedName(kGameListPolicyKey));
    policyHandler->RunNow(GameData::KeyForUid(uid));
}

void RegisterOperation::OnStartResponse(uint32_t, ParsedData& data) {
    if (Json::GetString(data.object, "response_uri", &responsePath)) {
        state = kOperationProgress;
        SetPolicyPeriod(kInstallPoll);
        return;
    }
    state = kOperationFinished;
    TakeResult(data);
}

void RegisterOperation::OnProgressResponse(uint32_t, ParsedData& data) {
    int32_t status = int32_t(kTaskIdle);
    Json::GetInt(data.object, "status", &status);
    if (uint32_t(status) != kTaskDone) return;
    state = kOperationFinished;
    TakeResult(data);
    SetPolicyPeriod(GetPeriod());
}

bool RegisterOperation::OnAgentError(AgentEvents*, ParsedData&, int32_t) {
    Finish();
    SetPolicyPeriod(GetPeriod());
    return true;
}

// --- Shortcut ------------------------------------------------------------------------------------

CreateShortcutOperation::CreateShortcutOperation(const std::string& uid, bool local)
    : Operation(uid, true, local) {
    state = kOperationStart;
}

int32_t CreateShortcutOperation::Begin() {
    state = kOperationStart;
    return kMessageSend;
}

void CreateShortcutOperation::BuildStartRequest(Transport::Request& request) {
    request.verb = "POST";
    request.path = GetPath();
    SetBody(request, "{\"uid\" : " + JsonString(uid) + ",\"title\" : " + JsonString(title_) + "}");
}

void CreateShortcutOperation::SetTitle(const std::string& title) {
    title_ = title;
    Trigger();
}

// --- Factory -------------------------------------------------------------------------------------

Scoped<Operation> MakeOperation(int32_t kind, const std::string& uid, const Scoped<GameData>& game,
                                bool local) {
    Operation* made = nullptr;
    switch (kind) {
        case kOpInstall:
            made = new InstallOperation(uid, game, local);
            break;
        case kOpVersion:
            made = new VersionOperation(uid, game, local);
            break;
        case kOpGameSession:
            made = new ExecuteOperation(uid, local);
            break;
        case kOpUninstall:
            made = new UninstallOperation(uid, game, local);
            break;
        case kOpDeleteInstallResource:
            made = new DeleteInstallResourceOperation(uid, local);
            break;
        case kOpBackgroundDownload:
            made = new BackfillOperation(uid, game, local);
            break;
        case kOpRegister:
            made = new RegisterOperation(uid, local);
            break;
        case kOpCreateShortcut:
            made = new CreateShortcutOperation(uid, local);
            break;
        default:
            return MakeIgnoredOnly(kind, uid, game, local);
    }
    return Scoped<Operation>(made);
}

}  // namespace Client
}  // namespace Agent
