#include "Bootstrapper/AgentClient/AgentManager.h"

#include <algorithm>

#include "Bootstrapper/AgentClient/Messages.h"
#include "System/File/File.h"
#include "System/Log/Log.h"

namespace Agent {
inline namespace Client {

namespace {

constexpr uint32_t kGameListPeriod = 300000;
constexpr uint32_t kAgentUpdatePeriod = 300000;
constexpr uint32_t kGamePeriod = 60000;
constexpr uint32_t kRefreshGuard = 100;
constexpr int32_t kThreadFailed = 2151;
constexpr int32_t kRequestRefused = 2300;
constexpr const char* kLogName = "agentclient.log";

Scoped<AgentServer> OwnServer() {
    char path[1024] = "";
    Vexmoor::File::GetAppBundlePath(path, sizeof path);
    return Scoped<AgentServer>(new AgentServer(path, "enUS", "beta", Transport::NamedPipe));
}

}  // namespace

void GameListMessage::OnResponse(uint32_t, ParsedData& data) {
    uids_.clear();
    for (const ::Json::Member& member : data.object) {
        if (!member.value.IsObject()) continue;
        const ::Json::Element* link = member.value.AsObject().Find("link");
        if (!link || !link->IsString()) continue;
        uids_.push_back(member.name);
        if (manager_) manager_->GetGameResource(member.name)->SetPath(link->AsString());
    }
    state = kMessageReport;
}

AgentManagerImpl::AgentManagerImpl(const Scoped<AgentServer>& server)
    : server_(server ? server : OwnServer()), policies_(new PolicyHandler) {}

AgentManagerImpl::~AgentManagerImpl() {
    AgentManagerImpl::Stop();
    // Calls that never ran go without running; the policies and resources hold one another.
    calls_.Clear();
    batch_.clear();
    policies_->Clear();
    std::lock_guard<std::recursive_mutex> hold(gamesLock_);
    games_.clear();
}

void AgentManagerImpl::OnWorker(std::function<void()> work) {
    Vexmoor::Thread::ThreadRecord* worker = thread_;
    if (worker && Vexmoor::Thread::GetCurrentThread() == worker) {
        work();
        return;
    }
    calls_.Push(work);
    policies_->WakeEvent().Set();
}

void AgentManagerImpl::Start() {
    const Scoped<BaseMessage> list(new GameListMessage(this));
    policies_->AddPolicy(Vexmoor::Util::HashedName(kGameListPolicyKey),
                         Scoped<Policy>(new Policy(list, kGameListPeriod)));

    agentUpdate_ = Scoped<Operation>(new AgentUpdateOperation);
    agentUpdate_->policyHandler = policies_;
    const Scoped<BaseMessage> update(new OperationMessage(agentUpdate_));
    policies_->AddPolicy(agentUpdate_->GetKey(), Scoped<Policy>(new Policy(update, kAgentUpdatePeriod)));

    if (thread_) return;
    Vexmoor::Thread::ThreadRecord* record = nullptr;
    if (!Vexmoor::Thread::Create(&AgentManagerImpl::WorkerEntry, this, &record, "Policy Handler Thread", 0,
                                 0)) {
        // Without its thread nothing queued would ever run: say so instead of dropping it all.
        Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, kLogName,
                             "The agent client's worker thread could not be created.\n");
        AgentErrorData error;
        error.uid = "agent";
        error.code = kThreadFailed;
        ForwardingEvents::OnError(error);
        return;
    }
    thread_ = record;
}

void AgentManagerImpl::Stop() {
    if (Vexmoor::Thread::ThreadRecord* record = thread_) {
        stop_ = true;
        // The worker may be inside a status check (connecting, or starting the Agent): ended
        // here, it returns at its next step instead of at the check's time-out.
        if (server_) server_->StatusCheck().Cancel();
        policies_->WakeEvent().Set();
        Vexmoor::Thread::Join(record);
        Vexmoor::Thread::ReleaseThread(record);
        thread_ = nullptr;
    }
    if (server_) {
        server_->Unregister();
        server_.Reset();
    }
    // The policies hold the messages, which hold the operations and resources, which hold the
    // handler: let them all go now that nothing runs them.
    policies_->Clear();
}

intptr_t AgentManagerImpl::WorkerEntry(void* self) {
    static_cast<AgentManagerImpl*>(self)->WorkerLoop();
    return 0;
}

void AgentManagerImpl::WorkerLoop() {
    std::vector<Scoped<Policy>> due;
    while (!stop_) {
        calls_.SwapAll(batch_);
        for (const std::function<void()>& call : batch_)
            if (call) call();
        batch_.clear();

        due.clear();
        policies_->CollectDue(&due);
        PolicyHandler::SortByScheduledTime(&due);
        for (const Scoped<Policy>& policy : due) {
            RunMessage(policy->Message());
            policy->MarkRun();
        }
        due.clear();
        policies_->WakeEvent().WaitTimeout(policies_->NextWait());
    }
}

void AgentManagerImpl::RunMessage(const Scoped<BaseMessage>& held) {
    if (!held) return;
    const Scoped<BaseMessage> message = held;
    failures_ = 0;
    refusals_ = 0;
    try {
        while (!stop_ && !Step(*message)) {
        }
    } catch (const AgentLaunchException& failure) {
        AgentErrorData error;
        error.uid = "agent";
        error.code = Vexmoor::File::Exists(failure.what()) == 0 ? 1 : 2;
        error.details["filename"] = failure.what();
        ForwardingEvents::OnError(error);
        if (message->OnLaunchFailure()) message->Report(this);
    }
}

bool AgentManagerImpl::Step(BaseMessage& message) {
    switch (message.state) {
        case kMessageBegin:
            message.Begin();
            return false;
        case kMessageSend:
            request_.Reset();
            message.BuildRequest(request_);
            if (server_) server_->Prepare(request_);
            // Stop must not wait for an Agent that keeps the exchange waiting.
            request_.cancel = &stop_;
            message.state = kMessageExchange;
            return false;
        case kMessageExchange: {
            response_.Reset();
            if (Transport::Exchange(request_, response_) != Transport::kDelivered) {
                // Cut short by Stop: no other transport and no new status check.
                if (stop_) return true;
                if (++failures_ > kExchangeRetries) {
                    Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, kLogName,
                                         "%s %s: no reply after %d tries; asked again at its next time.\n",
                                         request_.verb ? request_.verb : "",
                                         request_.path ? request_.path : "", kExchangeRetries + 1);
                    message.state = kMessageDone;
                    return false;
                }
                server_->ToggleTransport();
                server_->Reconnect();
                message.state = kMessageSend;
                return false;
            }
            const uint32_t status = response_.status;
            if (status >= 200 && status <= 299) {
                message.state = kMessageParse;
            } else if (status == 401) {
                if (++refusals_ > kExchangeRetries) {
                    Vexmoor::Log::Printf(
                        Vexmoor::Log::kChannelAgentClient, kLogName,
                        "%s %s: the Agent refused %d tokens; asked again at its next time.\n",
                        request_.verb ? request_.verb : "", request_.path ? request_.path : "",
                        kExchangeRetries + 1);
                    message.state = kMessageDone;
                    return false;
                }
                server_->Reconnect();
                message.state = kMessageSend;
            } else if (status == 404) {
                message.OnNotFound();
            } else if (status == 400 || status == 405) {
                if (message.ShouldResend()) {
                    message.state = kMessageSend;
                } else {
                    AgentErrorData error;
                    error.uid = "__system__";
                    error.code = kRequestRefused;
                    ForwardingEvents::OnError(error);
                    message.state = kMessageDone;
                }
            } else {
                message.state = kMessageFinish;
            }
            return false;
        }
        case kMessageParse:
            message.state = AgentServer::ParseBody(response_, data_) ? kMessageHandle : kMessageFinish;
            if (server_) data_.agentPid = server_->AgentPid();
            return false;
        case kMessageHandle: {
            int32_t error = 0;
            const ::Json::Element* member = data_.object.Find("error");
            if (response_.status >= 200 && response_.status <= 299 && member && member->IsNumber() &&
                Json::GetInt(data_.object, "error", &error) && error >= 2100 && error <= 2700) {
                message.OnAgentError(this, data_);
                message.state = kMessageDone;
            } else {
                message.OnResponse(response_.status, data_);
            }
            return false;
        }
        case kMessageReport:
            switch (message.GetKind()) {
                case 1:
                    ForwardingEvents::OnGameList(static_cast<GameListMessage&>(message).Uids());
                    break;
                case 2:
                case 3:
                    message.Report(this);
                    break;
                default:
                    break;
            }
            message.state = kMessageDone;
            return false;
        case kMessageFinish:
            message.state = kMessageDone;
            return false;
        case kMessageDone:
        default:
            return true;
    }
}

Scoped<GameResource> AgentManagerImpl::GetGameResource(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> hold(gamesLock_);
    const Vexmoor::Util::HashedName key(uid);
    if (const auto found = games_.find(key); found != games_.end()) return found->second;
    const Scoped<GameResource> resource(new GameResource(uid, policies_, MakeOperation));
    games_.emplace(key, resource);
    const Scoped<BaseMessage> message(new GameMessage(resource));
    policies_->AddPolicy(resource->GetRecordKey(), Scoped<Policy>(new Policy(message, kGamePeriod)));
    return resource;
}

Scoped<GameResource> AgentManagerImpl::FindGameResource(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> hold(gamesLock_);
    const auto found = games_.find(Vexmoor::Util::HashedName(uid));
    return found == games_.end() ? Scoped<GameResource>() : found->second;
}

template <typename T>
Scoped<T> AgentManagerImpl::OperationOf(const std::string& uid, int32_t kind) {
    const Scoped<Operation> operation = GetGameResource(uid)->GetOperation(kind);
    return Scoped<T>(dynamic_cast<T*>(operation.Get()));
}

void AgentManagerImpl::StopBackgroundDownloadsOfAll() {
    std::lock_guard<std::recursive_mutex> hold(gamesLock_);
    for (const auto& [key, resource] : games_)
        if (!IsClientUid(resource->Uid().c_str())) resource->StopBackgroundDownloads(kOpInstall);
}

void AgentManagerImpl::RefreshGameList() {
    OnWorker([this] {
        const Scoped<Policy> policy = policies_->Find(Vexmoor::Util::HashedName(kGameListPolicyKey));
        if (policy && !policy->RequestRun(kRefreshGuard)) policies_->WakeEvent().Set();
    });
}

void AgentManagerImpl::InstallGame(const std::string& uid, bool stopAllOthers) {
    OnWorker([this, uid, stopAllOthers] {
        if (stopAllOthers) {
            std::lock_guard<std::recursive_mutex> hold(gamesLock_);
            for (const auto& [key, resource] : games_)
                if (!IsClientUid(resource->Uid().c_str())) resource->StopOperations();
        } else {
            StopBackgroundDownloadsOfAll();
        }
        if (const auto install = OperationOf<InstallOperation>(uid, kOpInstall)) install->Restart();
    });
}

void AgentManagerImpl::CancelInstall(const std::string& uid) {
    OnWorker([this, uid] {
        if (const auto install = OperationOf<Operation>(uid, kOpInstall); install && install->Cancel())
            install->Trigger();
    });
}

void AgentManagerImpl::StopInstall(const std::string& uid) {
    OnWorker([this, uid] {
        if (const auto install = OperationOf<Operation>(uid, kOpInstall); install && install->Stop())
            install->Trigger();
    });
}

void AgentManagerImpl::LaunchGame(const std::string& uid) {
    LaunchGameWithArguments(uid, {});
}

void AgentManagerImpl::LaunchGameWithArguments(const std::string& uid,
                                               const std::vector<std::string>& arguments) {
    OnWorker([this, uid, arguments] {
        {
            std::lock_guard<std::recursive_mutex> hold(gamesLock_);
            for (const auto& [key, resource] : games_)
                if (!IsClientUid(resource->Uid().c_str())) resource->StopBackgroundDownloads(kOpGameSession);
        }
        if (const auto session = OperationOf<ExecuteOperation>(uid, kOpGameSession)) {
            session->QueueLaunch(arguments, false);
            session->StartPending();
        }
        if (const auto version = OperationOf<VersionOperation>(uid, kOpVersion)) version->Rerun();
    });
}

void AgentManagerImpl::StartBackgroundDownload(const std::string& uid, bool flag) {
    OnWorker([this, uid, flag] {
        if (const auto backfill = OperationOf<BackfillOperation>(uid, kOpBackgroundDownload))
            backfill->Start(flag);
    });
}

void AgentManagerImpl::CancelBackgroundDownload(const std::string& uid) {
    OnWorker([this, uid] {
        if (const auto backfill = OperationOf<Operation>(uid, kOpBackgroundDownload);
            backfill && backfill->Cancel())
            backfill->Trigger();
    });
}

void AgentManagerImpl::StopBackgroundDownload(const std::string& uid) {
    OnWorker([this, uid] {
        if (const auto backfill = OperationOf<Operation>(uid, kOpBackgroundDownload);
            backfill && backfill->Stop())
            backfill->Trigger();
    });
}

void AgentManagerImpl::CheckVersion(const std::string& uid) {
    OnWorker([this, uid] {
        if (const auto version = OperationOf<VersionOperation>(uid, kOpVersion)) version->Rerun();
    });
}

void AgentManagerImpl::UninstallGame(const std::string& uid) {
    OnWorker([this, uid] {
        if (const auto uninstall = OperationOf<UninstallOperation>(uid, kOpUninstall))
            uninstall->RestartIfFinished();
        if (const auto resource = OperationOf<Operation>(uid, kOpDeleteInstallResource)) resource->Trigger();
    });
}

void AgentManagerImpl::CreateShortcut(const std::string& uid, const std::string& title) {
    OnWorker([this, uid, title] {
        if (const auto shortcut = OperationOf<CreateShortcutOperation>(uid, kOpCreateShortcut))
            shortcut->SetTitle(title);
    });
}

void AgentManagerImpl::StopGameOperations(const std::string& uid) {
    OnWorker([this, uid] { GetGameResource(uid)->StopOperations(); });
}

void AgentManagerImpl::SubmitInstallForm(const std::string& uid, const ParsedData& data) {
    OnWorker([this, uid, data] { GetGameResource(uid)->ApplyFormAnswers(data); });
}

void AgentManagerImpl::SetLocalRequest(const std::string& uid, const Scoped<LocalRequestInfo>& info) {
    OnWorker([this, uid, info] { GetGameResource(uid)->SetLocalRequest(info); });
}

void AgentManagerImpl::RegisterGameFromInstructions(const std::string& uid, const std::string& url) {
    OnWorker([this, uid, url] {
        if (const auto reg = OperationOf<RegisterOperation>(uid, kOpRegister))
            reg->SetInstructions(kRegisterInstructionsUrl, url);
    });
}

void AgentManagerImpl::RegisterGameWithBody(const std::string& uid, const std::string& body) {
    OnWorker([this, uid, body] {
        const auto reg = OperationOf<RegisterOperation>(uid, kOpRegister);
        if (!reg || reg->SetInstructions(kRegisterBody, body)) return;
        // A body that is no JSON object is never sent; the front end hears of it.
        AgentErrorData error;
        error.uid = uid;
        error.code = kRequestRefused;
        ForwardingEvents::OnError(error);
    });
}

void AgentManagerImpl::SetInstallBlobUrl(const std::string& uid, const std::string& url) {
    OnWorker([this, uid, url] {
        if (const auto install = OperationOf<InstallOperation>(uid, kOpInstall))
            install->SetBlobUrl(kInstallBlobUrl, url);
    });
}

void AgentManagerImpl::BeginInstall(const std::string& uid, const std::string& blobUrl) {
    OnWorker([this, uid, blobUrl] {
        const auto install = OperationOf<InstallOperation>(uid, kOpInstall);
        if (install && !blobUrl.empty()) install->SetBlobUrl(kInstallBlobUrl, blobUrl);
        StopBackgroundDownloadsOfAll();
        if (install) install->Restart();
    });
}

bool AgentManagerImpl::AddInstallHandler(InstallHandler* handler) {
    if (!handler) return false;
    const std::string uid = handler->GetUid();
    {
        std::lock_guard<std::recursive_mutex> hold(handlersLock_);
        if (handlers_.count(uid)) return false;
        const Scoped<GameResource> resource = FindGameResource(uid);
        if (resource && resource->Game()->serverData->valid) return false;
        handlers_[uid] = handler;
    }
    handler->OnRegistered();
    BeginInstall(uid, handler->GetBlobUrl());
    return true;
}

void AgentManagerImpl::RemoveInstallHandler(InstallHandler* handler) {
    if (!handler) return;
    std::lock_guard<std::recursive_mutex> hold(handlersLock_);
    const auto found = handlers_.find(handler->GetUid());
    if (found != handlers_.end() && found->second == handler) handlers_.erase(found);
}

InstallHandler* AgentManagerImpl::FindInstallHandler(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> hold(handlersLock_);
    const auto found = handlers_.find(uid);
    return found == handlers_.end() ? nullptr : found->second;
}

}  // namespace Client
}  // namespace Agent
