#include "Agent/Products/OnDemandUpdater.h"

#include <strings.h>

#include <vector>

#include "Agent/AgentInstaller/Source/InstallerMessages.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

constexpr int32_t kStateInstalling = 1002;
constexpr int32_t kStateComplete = 1004;
constexpr int32_t kStateFailed = 1200;
constexpr int32_t kComponentFailed = 2151;
constexpr int32_t kPublishFailed = 2420;

const ::Json::Element* FindNoCase(const ::Json::Object& object, const char* name) {
    for (const ::Json::Member& member : object)
        if (strcasecmp(member.name.c_str(), name) == 0) return &member.value;
    return nullptr;
}

void EraseNoCase(::Json::Object& object, const char* name) {
    std::vector<std::string> names;
    for (const ::Json::Member& member : object)
        if (strcasecmp(member.name.c_str(), name) == 0) names.push_back(member.name);
    for (const std::string& found : names) object.Erase(found);
}

}  // namespace

OnDemandUpdater::OnDemandUpdater(const std::string& uid) : IAsyncHandler("Update " + uid, true), uid_(uid) {}

OnDemandUpdater::~OnDemandUpdater() {
    Wait();
    if (installer_) installer_->RemoveUpdateListener(this);
}

int32_t OnDemandUpdater::Configure(const ::Json::Element* body, ::Json::Object& reply) {
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    if (body == nullptr || !body->IsObject()) return 400;
    const ::Json::Object& request = body->AsObject();
    if (kind_ == kNotConfigured && !product_) {
        const ::Json::Element* method = FindNoCase(request, "update_method");
        if (method == nullptr || !method->IsString()) return 400;
        kind_ = strcasecmp(method->AsString().c_str(), "patch on demand") == 0 ? kInstallOnDemand : kInstall;
        product_ = new Product(uid_, true);
    }
    if (kind_ != kInstall && kind_ != kInstallOnDemand) return 400;
    if (!form_) form_ = std::make_unique<InstallerHandshaking>();
    form_->SetUid(uid_);
    if (!form_->ReadRequest(request)) return 200;
    config_ = InstallerHandshaking::MergeIntoConfiguration(request, config_);
    form_->WriteReply(reply);
    return form_->IsReady() ? 200 : 201;
}

bool OnDemandUpdater::ShouldStart(::Json::Object& reply) {
    (void)reply;
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    // One run: a finished installation is not started again by a later post.
    return (kind_ == kInstall || kind_ == kInstallOnDemand) && form_ && form_->IsReady() && !HasStarted();
}

void OnDemandUpdater::SaveConfig(const std::string& name, ::Json::Object& object) {
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    if (HasStarted()) return;
    // A restarted Agent rebuilds the form but waits for the client to confirm it again: an
    // installation never starts by itself from agent.db.
    ::Json::Object saved = config_;
    EraseNoCase(saved, "finalized");
    for (::Json::Member& member : saved)
        if (strcasecmp(member.name.c_str(), "form") == 0 && member.value.IsObject())
            EraseNoCase(member.value.MakeObject(), "finalized");
    object[name] = ::Json::Element(std::move(saved));
}

int32_t OnDemandUpdater::GetStatus(::Json::Object& reply) {
    std::lock_guard<std::mutex> lock(statusLock_);
    const int64_t total = installer_ ? installer_->GetTotal() : 0;
    double progress = total > 0 ? double(progressValue_) / double(total) : 0.0;
    if (state_ == kStateComplete) progress = 1.0;
    reply["state"] = ::Json::Element(state_);
    reply["progress"] = ::Json::Element(progress < 0 ? 0.0 : progress > 1 ? 1.0 : progress);
    reply["install_progress"] = ::Json::Element(progressValue_);
    reply["download_remaining"] = ::Json::Element(remaining_);
    reply["download_rate"] = ::Json::Element(rate_);
    if (impediment_ != 0) reply["impediment"] = ::Json::Element(impediment_);
    if (error_ != 0) reply["error"] = ::Json::Element(error_);
    return 200;
}

int OnDemandUpdater::Run() {
    Vexmoor::Jobs::RefPtr<Installer> installer;
    {
        std::lock_guard<std::recursive_mutex> lock(formLock_);
        if (!product_ || !form_) return 0;
        // The answers become the product's record: its folder, locales and settings.
        product_->ApplyConfiguration(config_);
        if (!installer_) {
            installer_ = new Installer(product_.get(), form_.get());
            installer_->SetSpeedCallback([this](uint32_t rate) {
                {
                    std::lock_guard<std::mutex> status(statusLock_);
                    rate_ = rate;
                }
                if (DownloadEngine* engine = DownloadEngine::Instance()) {
                    engine->AddSpeedSample(rate);
                    engine->Release();
                }
            });
            installer_->SetRemainingCallback([this](uint64_t remaining) {
                std::lock_guard<std::mutex> status(statusLock_);
                remaining_ = remaining;
            });
            installer_->AddUpdateListener(this);
            installer_->SetSource(1);
        }
        installer = installer_;
    }
    {
        std::lock_guard<std::mutex> status(statusLock_);
        state_ = kStateInstalling;
    }
    if (IsCancelled()) return 0;
    if (!installer->Start()) {
        OnError(1, kComponentFailed);
    } else {
        installer->Wait();
    }
    product_->RemoveActiveOperation(kOperationInstall);
    bool complete;
    {
        std::lock_guard<std::mutex> status(statusLock_);
        complete = state_ == kStateComplete;
    }
    // The installed product's state as its folder now shows it (no remote fetch here: the
    // update task does that).
    if (complete) product_->RefreshState(0);
    RequestDatabaseFlush();
    return 0;
}

bool OnDemandUpdater::CompleteInstallation() {
    const std::string uninstallPath = GetInstallerMessages().GetUninstallPath();
    if (!uninstallPath.empty()) {
        ::Json::Object record;
        record["uninstall_path"] = ::Json::Element(uninstallPath);
        product_->Read(record, false);
    }
    NodeRef existing = ResourceDatabase::Instance().Find(UriKey("/game/" + uid_, true));
    if (auto* game = dynamic_cast<GameResource*>(existing.get())) {
        game->SetProduct(product_.get());
    } else if (!AddGameResource(product_.get())) {
        return false;
    }
    if (!product_->WriteMarkerFile(uid_)) return false;
    RequestDatabaseFlush();
    return true;
}

void OnDemandUpdater::OnCancel() {
    Vexmoor::Jobs::RefPtr<Installer> installer;
    {
        std::lock_guard<std::recursive_mutex> lock(formLock_);
        installer = installer_;
    }
    if (installer) installer->Cancel();
}

void OnDemandUpdater::OnError(int32_t source, int32_t code) {
    (void)source;
    LogOut(kAgentErrorsLog, "Updating Error: %d\n", code);
    std::lock_guard<std::mutex> status(statusLock_);
    error_ = code;
    state_ = kStateFailed;
}

void OnDemandUpdater::OnImpediment(int32_t source, int32_t code) {
    (void)source;
    if (code != 0) LogOut(kAgentUpdateLog, "Set Impediment: %d\n", code);
    std::lock_guard<std::mutex> status(statusLock_);
    impediment_ = code;
}

void OnDemandUpdater::OnProgress(int32_t source, int32_t section, int64_t value) {
    (void)source;
    (void)section;
    std::lock_guard<std::mutex> status(statusLock_);
    progressValue_ = value;
}

void OnDemandUpdater::OnInitialized(int32_t source, const std::vector<int64_t>& sections, double speed) {
    (void)source;
    (void)sections;
    (void)speed;
}

void OnDemandUpdater::OnSectionComplete(int32_t source, int32_t section) {
    (void)source;
    (void)section;
}

void OnDemandUpdater::OnComplete(int32_t source) {
    LogOut(kAgentUpdateLog, "OnComplete: source = %d\n", source);
    if (!CompleteInstallation()) {
        OnError(0, kPublishFailed);
        return;
    }
    std::lock_guard<std::mutex> status(statusLock_);
    state_ = kStateComplete;
}

}  // namespace Agent
