#include "Agent/Updating/OnDemandUpdaterImpl.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/DownloadInformation.h"
#include "Agent/Engine/DownloaderComponent.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/InstallerHandshaking.h"
#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Updating/RateLimits.h"

namespace Agent {

namespace {

constexpr int32_t kComponentFailed = 2151;
constexpr int32_t kStreamingFailed = 2231;
constexpr int32_t kNoRemoteVersion = 2220;
constexpr int32_t kPublishFailed = 2420;
constexpr int32_t kLowDiskSpace = 2101;
constexpr uint64_t kLowDiskBytes = 100000000;
constexpr int64_t kRecomputeInterval = 200000000;  // ns
constexpr auto kPhaseWait = std::chrono::milliseconds(100);

// Refresh flags: everything for an update, the remote version (fetched afresh) for a streaming
// install, and the game configuration with the torrent files before the update components.
constexpr int32_t kRefreshUpdate = 255;
constexpr int32_t kRefreshInstall = 6;
constexpr int32_t kRefreshComponents = 24;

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

int32_t ToInt32(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

OnDemandEnvironment Filled(const OnDemandEnvironment& environment) {
    OnDemandEnvironment env = environment;
    env.FillFrom(OnDemandEnvironment::Default());
    return env;
}

int32_t KindOf(const Product& product) {
    const std::string method = product.GetUpdateMethod();
    if (strcasecmp(method.c_str(), "patch on demand") == 0) return OnDemandUpdater::kUpdateOnDemand;
    if (strcasecmp(method.c_str(), "simple update") == 0) return OnDemandUpdater::kSimpleUpdate;
    return OnDemandUpdater::kNotConfigured;
}

}  // namespace

OnDemandUpdater::Impl::Impl(const std::string& uid, const OnDemandEnvironment& environment)
    : env_(Filled(environment)), uid_(uid), engine_(DownloadEngine::Instance()) {}

OnDemandUpdater::Impl::Impl(Product* product, Operation* operation, const OnDemandEnvironment& environment)
    : env_(Filled(environment)),
      product_(product),
      operation_(operation),
      engine_(DownloadEngine::Instance()) {
    if (product == nullptr) return;
    uid_ = product->GetUid();
    kind_ = KindOf(*product);
    progressAtInit_ = product->GetUpdateProgress();
    playableAtInit_ = product->GetUpdatePlayableProgress();
    std::lock_guard<std::recursive_mutex> hold(status_.lock);
    status_.progress = progressAtInit_;
    status_.playableProgress = playableAtInit_;
    status_.playable = product->IsPlayable();
}

OnDemandUpdater::Impl::~Impl() {
    stopped_ = true;
    std::vector<UpdateComponentRef> left;
    {
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        for (auto& [source, component] : components_) {
            component->RemoveUpdateListener(this);
            left.push_back(component);
        }
        components_.clear();
        left.insert(left.end(), retired_.begin(), retired_.end());
        retired_.clear();
    }
    // Their threads may still call back into this object (the installer's rate callbacks).
    for (const UpdateComponentRef& component : left) {
        component->Cancel();
        component->Wait();
    }
    if (engine_ != nullptr) engine_->Release();
}

bool OnDemandUpdater::Impl::IsInstallKind() const {
    const int32_t kind = kind_.load();
    return kind == kInstall || kind == kInstallOnDemand;
}

bool OnDemandUpdater::Impl::IsUpdateKind() const {
    const int32_t kind = kind_.load();
    return kind == kSimpleUpdate || kind == kUpdateOnDemand;
}

bool OnDemandUpdater::Impl::UsesStreaming() const {
    const int32_t kind = kind_.load();
    return kind == kInstallOnDemand || kind == kUpdateOnDemand;
}

void OnDemandUpdater::Impl::RemoveInstallOperation() {
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    if (!product_ || !IsInstallKind() || installOperationRemoved_.exchange(true)) return;
    product_->RemoveActiveOperation(kOperationInstall);
}

Product* OnDemandUpdater::Impl::GetProduct() {
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    return product_.get();
}

// ---- Handler operations -------------------------------------------------------------------------

int32_t OnDemandUpdater::Impl::HandlePost(const ::Json::Element* body, ::Json::Object& reply) {
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    if (body == nullptr || !body->IsObject()) return 400;
    const ::Json::Object& request = body->AsObject();
    if (kind_ == kNotConfigured && !product_) {
        const ::Json::Element* method = FindNoCase(request, "update_method");
        if (method == nullptr || !method->IsString()) return 400;
        kind_ = strcasecmp(method->AsString().c_str(), "patch on demand") == 0 ? kInstallOnDemand : kInstall;
        product_ = new Product(uid_, true);
    }
    if (!IsInstallKind()) return 400;
    if (!form_) form_ = std::make_unique<InstallerHandshaking>();
    form_->SetUid(uid_);
    if (!form_->ReadRequest(request)) return 200;
    answers_ = InstallerHandshaking::MergeIntoConfiguration(request, answers_);
    form_->WriteReply(reply);
    return form_->IsReady() ? 200 : 201;
}

bool OnDemandUpdater::Impl::IsReady() {
    if (!IsInstallKind()) return true;
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    return form_ && form_->IsReady();
}

void OnDemandUpdater::Impl::WriteConfig(const std::string& key, ::Json::Object& object) {
    if (!IsInstallKind()) return;
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    // A restarted Agent rebuilds the form but waits for the client to confirm it again: an
    // installation never starts by itself from agent.db.
    ::Json::Object saved = answers_;
    EraseNoCase(saved, "finalized");
    for (::Json::Member& member : saved)
        if (strcasecmp(member.name.c_str(), "form") == 0 && member.value.IsObject())
            EraseNoCase(member.value.MakeObject(), "finalized");
    object[key] = ::Json::Element(std::move(saved));
}

const char* OnDemandUpdater::Impl::GetTypeName() const {
    return IsUpdateKind() ? "update" : "install";
}

void OnDemandUpdater::Impl::WriteDownloadInfo(::Json::Object& object) {
    UpdateComponentRef download = GetComponent(3);
    auto* component = dynamic_cast<DownloaderComponent*>(download.get());
    if (component == nullptr) return;
    if (DownloadStatusHandler* handler = component->GetStatusHandler())
        Agent::WriteDownloadInfo(*handler, object);
}

void OnDemandUpdater::Impl::WriteStatus(::Json::Object& reply) {
    status_.WriteStatus(reply);
}

void OnDemandUpdater::Impl::Cancel() {
    if (!stopped_.exchange(true)) {
        Wake();
        CancelComponents();
    }
}

// ---- The run --------------------------------------------------------------------------------------

void OnDemandUpdater::Impl::Run() {
    Vexmoor::Jobs::RefPtr<Product> product;
    {
        std::lock_guard<std::recursive_mutex> lock(formLock_);
        product = product_;
        if (!product) return;
        // The answers become the product's record: its folder, locales, settings and versioner.
        if (IsInstallKind()) {
            if (!form_) return;
            product->ApplyInstallAnswers(answers_);
        }
    }
    // The product stays held by the admitted operation, not by its lock: listeners calling the
    // product's setters from their threads must never wait for this thread.
    running_ = true;
    if (ranBefore_) ResetForRun();
    ranBefore_ = true;
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.state = kOnDemandIdle;
    }
    prepareFailed_ = false;
    while (running_ && !stopped_) {
        if (!Prepare()) {
            ReleaseComponents();
            break;
        }
        if (product->IsDownloadComplete() && product->IsPatchApplicationComplete()) {
            product->SetPlayable(true);
            phase_ = kPhaseComplete;
            product->SetPatchApplicationComplete(true);
            stopped_ = true;
        } else {
            RunPhases();
        }
        ReleaseComponents();
    }
    if (prepareFailed_) {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        // Offline, a product that is whole and playable stays so.
        if (status_.error == kNoRemoteVersion && product->SupportsOffline() && product->IsPlayable() &&
            product->IsDownloadComplete()) {
            phase_ = kPhaseComplete;
            status_.error = 0;
        }
    }
    const int32_t phase = phase_.load();
    if (phase == kPhaseFinish || phase == kPhaseComplete) {
        // The version the product shows is read again before anyone sees the update complete.
        product->GetLocalVersion(true);
        product->SetUpdateProgress(1.0);
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.progress = 1.0;
        status_.playable = product->IsPlayable();
        status_.state = kOnDemandComplete;
    } else {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        if (status_.error == 0) status_.state = kOnDemandCanceled;
    }
    stopped_ = true;
    running_ = false;
    std::lock_guard<std::recursive_mutex> lock(formLock_);
    operation_ = nullptr;
}

void OnDemandUpdater::Impl::ResetForRun() {
    stopped_ = false;
    status_.Reset();
    counters_.ClearAll();
    RestartMeasures();
    if (IsInstallKind()) {
        progressAtInit_ = 0;
        playableAtInit_ = 0;
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.progress = 0;
        status_.playableProgress = 0;
    }
    proceedRequested_ = false;
    componentsStarted_ = false;
}

bool OnDemandUpdater::Impl::Prepare() {
    Product& product = *product_;
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.state = kOnDemandRefreshing;
    }
    // A plain install takes its data from the form; the product's update fetches its versions.
    if (kind_ != kInstall) {
        const int32_t result = env_.refresh(product, IsUpdateKind() ? kRefreshUpdate : kRefreshInstall);
        if (result != 0) {
            std::lock_guard<std::recursive_mutex> hold(status_.lock);
            status_.error = result;
            prepareFailed_ = true;
            return false;
        }
    }
    if (kind_ == kUpdateOnDemand && !product.NeedsMigration() && !env_.initializeStreaming(product)) {
        OnError(0, kStreamingFailed);
        if (phase_ == kPhaseFailed) {
            stopped_ = true;
            return false;
        }
    }
    return true;
}

void OnDemandUpdater::Impl::RunPhases() {
    phase_ = kPhaseStart;
    while (running_ && !stopped_) {
        const bool moved = Step();
        PublishHeldReports();
        if (EndedWithoutReport()) continue;
        if (!moved) WaitForWake();
    }
    Product& product = *product_;
    const int32_t phase = phase_.load();
    bool failed;
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        failed = status_.error != 0;
    }
    const bool skip = (phase == kPhaseWaitInstall && !product.HasPendingRebase()) ||
                      (failed && componentsStarted_ && IsInstallKind());
    if (!skip) env_.writeRecord(product);
}

bool OnDemandUpdater::Impl::Step() {
    switch (phase_.load()) {
        case kPhaseStart:
            return StepStart();
        case kPhaseWaitInstall:
            return StepWaitInstall();
        case kPhaseCreate:
            return StepCreate();
        case kPhaseWaitInitialized:
            return StepWaitInitialized();
        case kPhaseMonitor:
            return StepMonitor();
        case kPhaseFinish:
            Recompute();
            stopped_ = true;
            return true;
        default:
            stopped_ = true;
            return true;
    }
}

bool OnDemandUpdater::Impl::StepStart() {
    Product& product = *product_;
    if (IsUpdateKind() && !product.NeedsMigration()) {
        product.RemovePlaceholderArchive();
        if (product.GetUpdateProgress() >= 1.0) {
            product.SetUpdateProgress(0);
            progressAtInit_ = 0;
            product.SetPlayable(false);
            std::lock_guard<std::recursive_mutex> hold(status_.lock);
            status_.progress = 0;
            status_.playable = false;
        }
        if (product.GetUpdatePlayableProgress() >= 1.0 && !product.IsPlayable()) {
            product.SetUpdatePlayableProgress(0);
            playableAtInit_ = 0;
            std::lock_guard<std::recursive_mutex> hold(status_.lock);
            status_.playableProgress = 0;
        }
        RequestDatabaseFlush();
    }
    SeedRates();
    if (phase_ == kPhaseFailed) return true;
    componentsStarted_ = true;
    phase_ = kPhaseWaitInstall;
    if (GetComponent(1)) return true;
    UpdateComponentRef component;
    if (IsInstallKind()) {
        std::lock_guard<std::recursive_mutex> lock(formLock_);
        if (form_) {
            component = env_.makeInstaller(
                product, form_.get(), [this](int32_t rate) { OnDownloadRate(rate); },
                [this](int64_t remaining) {
                    std::lock_guard<std::recursive_mutex> hold(status_.lock);
                    status_.downloadRemaining = remaining;
                });
        }
    } else if (product.HasPendingRebase()) {
        component = env_.makeRebase(product, false);
    } else if (product.NeedsMigration()) {
        component = env_.makeRebase(product, true);
    } else {
        phase_ = kPhaseCreate;
        componentsStarted_ = false;
        return true;
    }
    if (!component || !AddComponent(1, component)) OnError(0, kComponentFailed);
    return true;
}

bool OnDemandUpdater::Impl::StepWaitInstall() {
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.state = kOnDemandWaitingForInstall;
    }
    if (!counters_.Completed(1)) return false;
    if (phase_ == kPhaseWaitInstall) phase_ = kind_ == kInstall ? kPhaseFinish : kPhaseCreate;
    return true;
}

bool OnDemandUpdater::Impl::StepCreate() {
    Product& product = *product_;
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.state = kOnDemandCreatingComponents;
    }
    if (componentsStarted_) {
        if (const int32_t result = env_.refresh(product, kRefreshComponents); result != 0) {
            OnError(0, result);
            return true;
        }
        counters_.initialized = 0;
        counters_.ClearAmounts();
        RestartMeasures();
    }
    if (UsesStreaming() && !env_.initializeStreaming(product)) OnError(0, kStreamingFailed);
    if (phase_ == kPhaseFailed) return true;
    SelectDataSet();
    startVersion_ = product.GetCurrentVersion();
    if (!GetComponent(4)) {
        UpdateComponentRef patcher = env_.makePatcher(product);
        if (!patcher || !AddComponent(4, patcher)) {
            OnError(0, kComponentFailed);
            return true;
        }
    }
    if (!GetComponent(2)) {
        // The flag is not kept in the Agent's database: the product's game data gives it again
        // when the record is loaded after a restart, and the refresh above when it changed.
        oldUpdater_ = product.UsesOldUpdater();
        UpdateComponentRef updater = env_.makeUpdater(product, oldUpdater_);
        if (!updater || !AddComponent(2, updater)) {
            OnError(0, kComponentFailed);
            return true;
        }
    }
    if (!GetComponent(3)) {
        std::error_code ignored;
        const std::string torrent = product.GetTorrentFilePath();
        UpdateComponentRef download;
        if (!torrent.empty() && std::filesystem::is_regular_file(torrent, ignored)) {
            std::vector<int32_t> thresholds;
            {
                std::lock_guard<std::mutex> lock(thresholdsLock_);
                thresholds = sectionThresholds_;
            }
            download = env_.makeDownloader(product, thresholds);
        }
        if (!download || !AddComponent(3, download)) {
            OnError(0, kComponentFailed);
            return true;
        }
    }
    if (phase_ != kPhaseFailed) {
        OnDemandCounters::Set(counters_.initialized, 0);
        OnDemandCounters::Set(counters_.initialized, 1);
        phase_ = kPhaseWaitInitialized;
    }
    return true;
}

bool OnDemandUpdater::Impl::StepWaitInitialized() {
    {
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        for (const auto& [source, component] : components_)
            if (!counters_.Completed(source) && !counters_.Initialized(source)) return false;
    }
    LogOut(kAgentUpdateLog, "OnComponentInit: Finished Initializing\n");
    double progressAtInit = 0, playableAtInit = 0;
    ComputeThresholds(counters_, status_, &progressAtInit, &playableAtInit);
    progressAtInit_ = progressAtInit;
    playableAtInit_ = playableAtInit;
    {
        // Sections finished before the thresholds were made count as done.
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        for (int32_t section = 0; section < kOnDemandSections; ++section) {
            for (const int32_t source : {3, 4}) {
                if (!counters_.SectionDone(source, section)) continue;
                const int32_t index = OnDemandCounters::Index(source, section);
                counters_.done[index] = counters_.totals[index].load();
                if (source == 3 && size_t(section) < status_.downloadCurrent.size() &&
                    size_t(section) < status_.downloadTotal.size())
                    status_.downloadCurrent[section] = status_.downloadTotal[section];
                if (source == 4 && size_t(section) < status_.updateCurrent.size() &&
                    size_t(section) < status_.updateTotal.size())
                    status_.updateCurrent[section] = status_.updateTotal[section];
            }
        }
    }
    if (phase_ != kPhaseWaitInitialized) return true;
    phase_ = kPhaseMonitor;
    // The download component offers no download of the rest in the background yet.
    const bool background = false;
    product_->SetBackgroundDownloadAvailable(background);
    std::lock_guard<std::recursive_mutex> hold(status_.lock);
    status_.backgroundDownloadAvailable = background;
    return true;
}

bool OnDemandUpdater::Impl::StepMonitor() {
    Product& product = *product_;
    bool all = true;
    {
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        for (const auto& [source, component] : components_)
            if (!counters_.Completed(source)) all = false;
    }
    if (proceedRequested_.exchange(false))
        if (UpdateComponentRef updater = GetComponent(2)) env_.proceed(*updater);
    const bool changed = SelectDataSet();
    if (const int32_t version = product.GetCurrentVersion(); version != startVersion_) {
        LogOut(kAgentUpdateLog, "New version released (%d), reinitializing update process\n", version);
        CancelComponents();
        ReleaseComponents();
        // The old components' reports describe the old version: none of them counts any more.
        counters_.ClearAll();
        RestartMeasures();
        phase_ = kPhaseStart;
        return true;
    }
    if (all) {
        phase_ = kPhaseFinish;
        return true;
    }
    if (changed) {
        if (engine_ != nullptr && engine_->IgnoreSpeedTest())
            LogOut(kAgentUpdateLog, "Recalibration triggered: Ignoring Speed Test\n");
        else
            LogOut(kAgentUpdateLog, "Recalibration triggered: Speed - %lld\n",
                   static_cast<long long>(engine_ != nullptr ? engine_->PeakSpeed() : 0));
        phase_ = kPhaseWaitInitialized;
        std::vector<int32_t> thresholds;
        {
            std::lock_guard<std::mutex> lock(thresholdsLock_);
            thresholds = sectionThresholds_;
        }
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        for (const int32_t source : {3, 4}) {
            const auto found = components_.find(source);
            if (found == components_.end()) continue;
            if (counters_.Completed(source)) {
                for (int32_t section = 0; section < kOnDemandSections; ++section) {
                    counters_.done[OnDemandCounters::Index(source, section)] = 0;
                    counters_.totals[OnDemandCounters::Index(source, section)] = 0;
                }
            } else {
                OnDemandCounters::Clear(counters_.initialized, source);
                for (int32_t section = 0; section < kOnDemandSections; ++section)
                    OnDemandCounters::Clear(counters_.sectionDone, OnDemandCounters::Index(source, section));
                found->second->SetThresholds(thresholds);
            }
        }
    }
    return false;
}

void OnDemandUpdater::Impl::SeedRates() {
    Product& product = *product_;
    if (IsInstallKind()) {
        std::vector<int64_t> install, download;
        double speed = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(formLock_);
            if (!form_) return;
            install = form_->GetInstallProgressInfo();
            download = form_->GetDownloadProgressInfo();
            speed = form_->GetInstallProgressSpeed();
        }
        OnInitialized(1, install, speed);
        if (kind_ == kInstallOnDemand) {
            const double mean = engine_ != nullptr ? double(engine_->MeanSpeed()) : 0.0;
            OnInitialized(3, download, std::max(mean, 10000.0));
        }
        return;
    }
    int64_t size = 0;
    if (product.HasPendingRebase())
        size = product.GetRebaseSize();
    else if (product.NeedsMigration())
        size = product.GetMigrationSize();
    if (size == 0) return;
    const int64_t total = size > 0 ? 2 * size : 100;
    OnInitialized(1, {total}, 10.0);
    if (kind_ == kUpdateOnDemand) OnInitialized(3, {total}, 10.0);
}

bool OnDemandUpdater::Impl::AddComponent(int32_t source, const UpdateComponentRef& component) {
    std::vector<int32_t> thresholds;
    {
        std::lock_guard<std::mutex> lock(thresholdsLock_);
        thresholds = sectionThresholds_;
    }
    component->AddUpdateListener(this);
    component->SetSource(source);
    if (source >= 2) component->SetThresholds(thresholds);
    if (source == 3) {
        if (auto* download = dynamic_cast<DownloaderComponent*>(component.get())) {
            if (DownloadStatusHandler* handler = download->GetStatusHandler()) {
                handler->SetSource(source);
                handler->PieceListeners().AddListener(this);
                if (auto* patcher = dynamic_cast<PieceListener*>(GetComponent(4).get()))
                    handler->PieceListeners().AddListener(patcher);
                if (!oldUpdater_)
                    if (auto* loose = dynamic_cast<PieceListener*>(GetComponent(2).get()))
                        handler->PieceListeners().AddListener(loose);
            }
        }
    }
    if (!component->Start()) {
        component->RemoveUpdateListener(this);
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        retired_.push_back(component);
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(componentLock_);
    components_[source] = component;
    return true;
}

UpdateComponentRef OnDemandUpdater::Impl::GetComponent(int32_t source) {
    std::lock_guard<std::recursive_mutex> lock(componentLock_);
    const auto found = components_.find(source);
    return found != components_.end() ? found->second : UpdateComponentRef();
}

void OnDemandUpdater::Impl::CancelComponents() {
    std::vector<UpdateComponentRef> running;
    {
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        for (const auto& [source, component] : components_) running.push_back(component);
    }
    for (const UpdateComponentRef& component : running) component->Cancel();
}

void OnDemandUpdater::Impl::ReleaseComponents() {
    std::vector<UpdateComponentRef> released;
    {
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        const auto download = components_.find(3);
        if (download != components_.end())
            if (auto* component = dynamic_cast<DownloaderComponent*>(download->second.get()))
                if (DownloadStatusHandler* handler = component->GetStatusHandler()) {
                    handler->PieceListeners().RemoveListener(this);
                    for (const int32_t source : {2, 4}) {
                        const auto other = components_.find(source);
                        if (other == components_.end()) continue;
                        if (auto* listener = dynamic_cast<PieceListener*>(other->second.get()))
                            handler->PieceListeners().RemoveListener(listener);
                    }
                }
        for (auto& [source, component] : components_) {
            component->RemoveUpdateListener(this);
            released.push_back(component);
            retired_.push_back(component);
        }
        components_.clear();
    }
    // Nothing listens to them any more: a download left running would keep its files and the
    // updater's end waiting.
    for (const UpdateComponentRef& component : released)
        if (!component->HasFinished()) component->Cancel();
    if (UsesStreaming()) env_.shutdownStreaming();
}

bool OnDemandUpdater::Impl::EndedWithoutReport() {
    const int32_t phase = phase_.load();
    if (phase < kPhaseWaitInstall || phase > kPhaseMonitor || stopped_) return false;
    int32_t silentSource = -1;
    bool cancelled = false;
    {
        std::lock_guard<std::recursive_mutex> lock(componentLock_);
        for (const auto& [source, component] : components_) {
            if (!component->HasFinished()) continue;
            // The report comes before the task's end; read the bits only after seeing the end.
            if (counters_.Completed(source) || phase_ == kPhaseFailed) continue;
            silentSource = source;
            cancelled = component->IsCancelled();
            break;
        }
    }
    if (silentSource < 0) return false;
    if (cancelled) {
        stopped_ = true;
    } else {
        LogOut(kAgentErrorsLog, "Update component %d ended without reporting its end.\n", silentSource);
        OnError(0, kComponentFailed);
    }
    return true;
}

bool OnDemandUpdater::Impl::SelectDataSet() {
    Product& product = *product_;
    const bool first = engine_ != nullptr && engine_->IgnoreSpeedTest();
    const int64_t speed = engine_ != nullptr ? engine_->PeakSpeed() : 0;
    std::vector<int32_t> bounds = SelectRateLimits(product, speed);
    if (first) {
        product.ReadConfig([&](const ProductConfig& config) {
            if (!config.thresholds.empty())
                bounds = {config.thresholds.front().red, config.thresholds.front().yellow};
        });
    }
    std::lock_guard<std::mutex> lock(thresholdsLock_);
    if (sectionThresholds_ == bounds) return false;
    const bool hadOne = !sectionThresholds_.empty();
    sectionThresholds_ = bounds;
    // The first choice is no change of data set.
    return hadOne;
}

// ---- Progress ---------------------------------------------------------------------------------------

void OnDemandUpdater::Impl::Recompute() {
    LogOut(kAgentUpdateLog, "Recomputing Progress\n");
    Product& product = *product_;
    RecomputeProgress(counters_, phase_.load(), progressAtInit_.load(), playableAtInit_.load(),
                      product.IsPlayable(), status_);
    {
        // What the download (source 3) still has to fetch, once it told its sizes.
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        if (!status_.downloadTotal.empty()) {
            int64_t remaining = 0;
            for (int32_t section = 0; section < kOnDemandSections; ++section) {
                if (counters_.SectionDone(3, section)) continue;
                const int32_t index = OnDemandCounters::Index(3, section);
                remaining +=
                    std::max<int64_t>(0, counters_.totals[index].load() - counters_.done[index].load());
            }
            status_.downloadRemaining = remaining;
        }
    }
    double progress, playable;
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        progress = status_.progress;
        playable = status_.playableProgress;
    }
    product.SetUpdateProgress(progress);
    product.SetUpdatePlayableProgress(playable);
}

void OnDemandUpdater::Impl::RecomputeIfDue() {
    const int64_t now = env_.now();
    int64_t last = lastRecompute_.load();
    if (now - last <= kRecomputeInterval) return;
    if (!lastRecompute_.compare_exchange_strong(last, now)) return;
    Recompute();
}

// ---- Listener operations -----------------------------------------------------------------------------

void OnDemandUpdater::Impl::OnError(int32_t source, int32_t code) {
    OnErrorWithMessage(source, code, std::string());
}

void OnDemandUpdater::Impl::OnErrorWithMessage(int32_t source, int32_t code, const std::string& message) {
    int32_t stored;
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.error = env_.freeSpace() < kLowDiskBytes ? kLowDiskSpace : code;
        // The installer's words come with the report: the engine's record may already be the
        // next run's by the time the failure arrives here.
        if (source == 1 || source == 2) status_.errorMessage = message;
        stored = status_.error;
    }
    LogOut(kAgentErrorsLog, "Updating Error: %d\n", stored);
    if (running_ && !stopped_) CancelComponents();
    phase_ = kPhaseFailed;
    Wake();
}

void OnDemandUpdater::Impl::OnImpediment(int32_t source, int32_t code) {
    if (source < 0 || source >= kOnDemandSources) return;
    if (code != 0) {
        LogOut(kAgentUpdateLog, "Set Impediment: %d\n", code);
        {
            std::lock_guard<std::recursive_mutex> hold(status_.lock);
            status_.impeded = true;
            if (source == 1 || source == 2) status_.errorMessage = env_.installerImpediment();
            status_.error = code;
        }
        OnDemandCounters::Set(counters_.impediments, source);
        return;
    }
    OnDemandCounters::Clear(counters_.impediments, source);
    if (counters_.impediments.load() != 0) return;
    std::lock_guard<std::recursive_mutex> hold(status_.lock);
    status_.impeded = false;
    if (status_.error >= 800 && status_.error <= 809) {
        LogOut(kAgentUpdateLog, "Clear Impediment: %d\n", status_.error);
        status_.error = 0;
        status_.errorMessage.clear();
    }
}

void OnDemandUpdater::Impl::OnProgress(int32_t source, int32_t section, int64_t progress) {
    LogOut(kAgentUpdateLog, "OnProgress:\n\tsource = %d\n\tsection = %d\n\tprogress=%lld\n", source, section,
           static_cast<long long>(progress));
    if (!OnDemandCounters::Valid(source, section)) return;
    if (source == 1) installProgress_ = progress;
    counters_.done[OnDemandCounters::Index(source, section)] = progress;
    MeasureSpeed(source);
    const int32_t phase = phase_.load();
    if (phase == kPhaseStart || phase == kPhaseCreate || phase == kPhaseWaitInitialized) return;
    const uint32_t bit = 1u << OnDemandCounters::Index(source, section);
    const int64_t now = env_.now();
    int64_t last = lastRecompute_.load();
    if (now - last <= kRecomputeInterval || !lastRecompute_.compare_exchange_strong(last, now)) {
        // Held back, not dropped: a component may report nothing more for a long while (an
        // installer in one big file), and the run's loop publishes it once the interval is over.
        heldReports_ |= bit;
        return;
    }
    heldReports_ &= ~bit;
    Recompute();
    std::lock_guard<std::recursive_mutex> hold(status_.lock);
    if (source == 3 && size_t(section) < status_.downloadCurrent.size())
        status_.downloadCurrent[section] = progress;
    if (source == 4 && size_t(section) < status_.updateCurrent.size())
        status_.updateCurrent[section] = ToInt32(progress);
}

void OnDemandUpdater::Impl::PublishHeldReports() {
    if (heldReports_.load() == 0) return;
    const int32_t phase = phase_.load();
    if (phase == kPhaseStart || phase == kPhaseCreate || phase == kPhaseWaitInitialized) return;
    const int64_t now = env_.now();
    int64_t last = lastRecompute_.load();
    if (now - last <= kRecomputeInterval || !lastRecompute_.compare_exchange_strong(last, now)) return;
    // The counters hold each section's latest report, which a report after this one also takes.
    const uint32_t held = heldReports_.exchange(0);
    Recompute();
    std::lock_guard<std::recursive_mutex> hold(status_.lock);
    for (int32_t section = 0; section < kOnDemandSections; ++section) {
        const int32_t download = OnDemandCounters::Index(3, section);
        const int32_t update = OnDemandCounters::Index(4, section);
        if (((held >> download) & 1u) && size_t(section) < status_.downloadCurrent.size())
            status_.downloadCurrent[section] = counters_.done[download].load();
        if (((held >> update) & 1u) && size_t(section) < status_.updateCurrent.size())
            status_.updateCurrent[section] = ToInt32(counters_.done[update].load());
    }
}

void OnDemandUpdater::Impl::OnInitialized(int32_t source, const std::vector<int64_t>& sections,
                                          double speed) {
    if (source < 0 || source >= kOnDemandSources) return;
    int64_t totals[kOnDemandSections] = {};
    for (int32_t section = 0; section < kOnDemandSections; ++section) {
        const int32_t index = OnDemandCounters::Index(source, section);
        totals[section] = size_t(section) < sections.size() ? sections[section] : 0;
        counters_.done[index] = 0;
        counters_.totals[index] = totals[section];
        if (totals[section] == 0) OnDemandCounters::Set(counters_.sectionDone, index);
    }
    if (totals[0] != 0 && product_) {
        product_->SetPlayable(false);
        // Published at once: no client may start a game whose first section is not in place.
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.playable = false;
    }
    if (phase_ >= kPhaseCreate && (source == 3 || source == 4)) {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        if (source == 3) {
            status_.downloadTotal.assign(totals, totals + kOnDemandSections);
            status_.downloadCurrent.assign(kOnDemandSections, 0);
        } else {
            status_.updateTotal.clear();
            for (const int64_t total : totals) status_.updateTotal.push_back(ToInt32(total));
            status_.updateCurrent.assign(kOnDemandSections, 0);
        }
    }
    LogOut(kAgentUpdateLog, "OnInitialized:\n\tsource = %d\n\tspeed = %f\n\tthresholds=[%lld, %lld, %lld]\n",
           source, speed, static_cast<long long>(totals[0]), static_cast<long long>(totals[1]),
           static_cast<long long>(totals[2]));
    if (speed != 0 && std::isfinite(speed)) counters_.secondsPerUnit[source] = 1.0 / speed;
    RestartMeasures(source);
    OnDemandCounters::Set(counters_.initialized, source);
    Wake();
}

void OnDemandUpdater::Impl::OnSectionComplete(int32_t source, int32_t section) {
    LogOut(kAgentUpdateLog, "OnSectionComplete:\n\tsource = %d\n\tsection = %d\n", source, section);
    if (!OnDemandCounters::Valid(source, section)) return;
    const int32_t index = OnDemandCounters::Index(source, section);
    OnDemandCounters::Set(counters_.sectionDone, index);
    if (section == 0 && source == 3 && oldUpdater_) proceedRequested_ = true;
    if (section == 0 && counters_.Ready(0) && product_) product_->SetPlayable(true);
    const int32_t phase = phase_.load();
    if (phase == kPhaseWaitInitialized) return;
    counters_.done[index] = counters_.totals[index].load();
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        if (source == 3 && size_t(section) < status_.downloadCurrent.size() &&
            size_t(section) < status_.downloadTotal.size())
            status_.downloadCurrent[section] = status_.downloadTotal[section];
        if (source == 4 && size_t(section) < status_.updateCurrent.size() &&
            size_t(section) < status_.updateTotal.size())
            status_.updateCurrent[section] = status_.updateTotal[section];
    }
    if (phase != kPhaseStart && phase != kPhaseCreate) RecomputeIfDue();
    Wake();
}

void OnDemandUpdater::Impl::OnComplete(int32_t source) {
    LogOut(kAgentUpdateLog, "OnComplete: source = %d\n", source);
    if (source < 0 || source >= kOnDemandSources) return;
    for (int32_t section = 0; section < kOnDemandSections; ++section) OnSectionComplete(source, section);
    if (source == 1) CompleteInstall();
    if (source == 3 && product_) {
        product_->SetDownloadComplete(true);
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.downloadComplete = true;
    }
    if (source == 4 && product_) {
        product_->SetPatchApplicationComplete(true);
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.patchApplicationComplete = true;
    }
    OnDemandCounters::Set(counters_.completed, source);
    Wake();
}

void OnDemandUpdater::Impl::CompleteInstall() {
    if (!product_) return;
    Product& product = *product_;
    if (IsInstallKind() && !env_.publish(product)) {
        OnError(0, kPublishFailed);
        return;
    }
    // A product without a rebase target keeps the baseline it has.
    const std::string target = product.GetRebaseTarget();
    if (!target.empty()) product.SetBaseline(target);
    const bool rebase = product.HasPendingRebase();
    const bool migration = product.NeedsMigration();
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.baseline = product.GetBaseline();
        status_.hasPendingRebase = rebase;
        status_.needsMigration = migration;
    }
    if (!env_.writeRecord(product)) OnError(0, kPublishFailed);
}

void OnDemandUpdater::Impl::OnDownloadRate(int32_t bytesPerSecond) {
    {
        std::lock_guard<std::recursive_mutex> hold(status_.lock);
        status_.downloadRate = bytesPerSecond;
    }
    if (engine_ != nullptr) engine_->AddSpeedSample(bytesPerSecond);
}

void OnDemandUpdater::Impl::MeasureSpeed(int32_t source) {
    if (source < 0 || source >= kOnDemandSources) return;
    int64_t amount = 0;
    for (int32_t section = 0; section < kOnDemandSections; ++section)
        amount += counters_.done[OnDemandCounters::Index(source, section)].load();
    const int64_t now = env_.now();
    std::lock_guard<std::mutex> lock(measureLock_);
    if (measureStart_[source] < 0) {
        measureStart_[source] = now;
        measureFrom_[source] = amount;
        return;
    }
    const int64_t moved = amount - measureFrom_[source];
    const int64_t elapsed = now - measureStart_[source];
    if (moved > 0 && elapsed > 0)
        counters_.measuredSecondsPerUnit[source] = (double(elapsed) / 1e9) / double(moved);
}

void OnDemandUpdater::Impl::RestartMeasures(int32_t source) {
    std::lock_guard<std::mutex> lock(measureLock_);
    for (int32_t each = 0; each < kOnDemandSources; ++each) {
        if (source >= 0 && each != source) continue;
        measureStart_[each] = -1;
        counters_.measuredSecondsPerUnit[each] = 0;
    }
}

void OnDemandUpdater::Impl::Wake() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        woken_ = true;
    }
    wakeEvent_.notify_all();
}

void OnDemandUpdater::Impl::WaitForWake() {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wakeEvent_.wait_for(lock, kPhaseWait, [this] { return woken_; });
    woken_ = false;
}

}  // namespace Agent
