#include "Launcher/MockBackend/MockEngine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace Kestrin {

namespace {

// The uids of results that belong to no game.
constexpr char kAgentUid[] = "agent";
constexpr char kClientUid[] = "client";
constexpr char kOfflineUid[] = "m3";

template <class Result>
Result* Make(ResultHandle& handle, int32_t type, const std::string& uid,
             std::map<std::string, std::string> params = {}) {
    Command command;
    command.type = type;
    command.uid = uid;
    command.params = std::move(params);
    return handle.Create<Result>(command);
}

// The share of a total that a fraction has reached within the stage from lower to upper.
double StageShare(double fraction, double lower, double upper, double total) {
    if (fraction < lower) return 0;
    if (fraction >= upper) return total;
    return total * ((fraction - lower) / (upper - lower));
}

}  // namespace

class MockEngine::Impl {
public:
    void PushResult(ResultHandle handle) {
        {
            std::lock_guard<std::mutex> hold(resultLock);
            resultQueue.push_back(std::move(handle));
        }
        resultEvent.notify_all();
    }

    // The faked facts as one record, so that a result is built from one consistent copy while the
    // test window may be changing them on its own thread.
    struct Facts {
        ::ConnectionInfo connection;
        bool gameInstalled = false;
        bool rebaseToDo = false;
        bool gameUpToDate = false;
        bool backgroundDownloadAvailable = false;
        bool backgroundDownloadComplete = false;
        std::string errorMessage;
        int32_t errorCode = 0;
        std::map<std::string, std::string> minSpecValues;
        bool minSpecPlayable = false;
    };

    Facts Read() const {
        std::lock_guard<std::mutex> hold(factsLock);
        return facts;
    }
    template <class Change>
    void Write(Change change) {
        std::lock_guard<std::mutex> hold(factsLock);
        change(facts);
    }

    std::mutex resultLock;
    std::deque<ResultHandle> resultQueue;
    std::condition_variable resultEvent;
    bool wakeRequested = false;  // guarded by resultLock

    // Never held together with resultLock.
    mutable std::mutex factsLock;
    Facts facts;
};

MockEngine* MockEngine::Instance() {
    static MockEngine instance;
    return &instance;
}

MockEngine::MockEngine() : impl_(std::make_unique<Impl>()) {}

MockEngine::~MockEngine() = default;

bool MockEngine::RefreshKestrinInfo(const Game& game) {
    ResultHandle handle;
    auto* result = Make<KestrinInfoResult>(handle, 15, game.productCode);
    result->patchUrl = kOfflineClientPatchUrl;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::CheckGamePresent(const Game& game) {
    const Impl::Facts facts = impl_->Read();
    ResultHandle handle;
    auto* result = Make<GamePresentResult>(handle, 16, game.productCode);
    result->present = facts.gameInstalled;
    result->updateProgress = facts.gameUpToDate ? 1.0 : 0.5;
    result->currentVersion = 6285;
    result->selectedLocale = game.gameLocale;
    result->selectedAssetLocale = game.assetLocale;
    result->patchUrl = kOfflineGamePatchUrl;
    result->installDir = "C:/Program Files/" + game.productCode;
    result->publicTestInstallDir = "C:/Program Files/PTR/" + game.productCode;
    result->displayLocales = {"enUS", "frFR", "koKR", "zhCN", "ptBR", "esES", "esMX"};
    if (facts.gameInstalled) {
        result->backgroundDownloadAvailable = facts.backgroundDownloadAvailable;
        result->backgroundDownloadComplete = facts.backgroundDownloadComplete;
    }
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::RefreshGamePresent(const Game&) {
    return true;
}

bool MockEngine::ConfigAgent(const Game& game) {
    ResultHandle handle;
    Make<ConfigAgentResult>(handle, 18, game.productCode);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::SubmitInstallTicket(const Game& game, const std::map<std::string, std::string>& ticket) {
    ResultHandle handle;
    auto* result = Make<InstallTicketResult>(handle, 5, game.productCode, ticket);
    result->installStarted = true;
    result->resultUri = "install/" + game.productCode;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::SelectLocale(const Game& game, const std::string&, const std::string&, const std::string&) {
    ResultHandle handle;
    Make<SelectLocaleResult>(handle, 6, game.productCode)->succeeded = true;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::SetAlternate(const Game& game, bool) {
    ResultHandle handle;
    Make<SetAlternateResult>(handle, 39, game.productCode)->succeeded = true;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::RequestInstallSetup(const Game& game) {
    ResultHandle handle;
    auto* result = Make<InstallResult>(handle, 7, game.productCode);
    result->defaultFolder = "C:\\Program Files\\";
    result->dirname = game.productCode;
    result->requiredSpace = 15100000000;
    result->availableLanguages = {"deDE", "enGB", "enSG", "enUS", "esES", "esMX", "frFR", "itIT", "koKR",
                                  "plPL", "ptBR", "ptPT", "ruRU", "trTR", "zhCN", "zhTW", "enCN", "enTW"};
    result->defaultLanguages = {"enUS"};
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::SetInstallLanguages(const Game& game, const std::vector<std::string>& languages) {
    ResultHandle handle;
    auto* result = Make<InstallResult>(handle, 8, game.productCode);
    result->installStarted = true;
    result->selectedLanguages = languages;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::SetInstallFolder(const Game& game, const std::string& folder) {
    ResultHandle handle;
    auto* result = Make<InstallResult>(handle, 9, game.productCode);
    result->installStarted = true;
    result->gameDir = folder;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::SubmitTomePath(const Game& game) {
    ResultHandle handle;
    Make<InstallResult>(handle, 7, game.productCode)->installStarted = true;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::CheckVersion(const Game& game) {
    const Impl::Facts facts = impl_->Read();
    ResultHandle handle;
    auto* result = Make<VersionResult>(handle, 19, game.productCode);
    result->complete = true;
    result->needsRebase = facts.rebaseToDo;
    result->playable = facts.gameUpToDate;
    result->backgroundDownloadAvailable = facts.backgroundDownloadAvailable;
    result->backgroundDownloadComplete = facts.backgroundDownloadComplete;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::UpdateGame(const Game& game) {
    ResultHandle handle;
    Make<UpdateResult>(handle, 20, game.productCode);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::LaunchGame(const Game&, bool) {
    // The launch's outcome is the developer's to give ("Game launched?" Yes or No): answering
    // success here would end the launcher before either could be pressed, and a failed launch
    // could never be tried.
    return true;
}

bool MockEngine::ResolveConflict(const Game&, const std::string&, int) {
    return true;
}

bool MockEngine::CancelOperation(const Game&) {
    return true;
}

bool MockEngine::CancelKestrinUpdate() {
    return true;
}

bool MockEngine::ResetGamePreferences(const Game&) {
    return true;
}

bool MockEngine::GetConnectionInfo(const Game& game) {
    const ::ConnectionInfo info = impl_->Read().connection;
    ResultHandle handle;
    auto* result = Make<ConnectionInfoResult>(handle, 31, game.productCode);
    result->total = info.total;
    result->completed = info.completed;
    result->downloaded = info.downloaded;
    result->downloadRate = info.downloadRate;
    result->localAddress = info.localAddress.toStdString();
    result->publicAddress = info.publicAddress.toStdString();
    result->p2pDownloaded = info.p2pDownloaded;
    result->p2pDownloadRate = info.p2pDownloadRate;
    result->directDownloaded = info.directDownloaded;
    result->directDownloadRate = info.directDownloadRate;
    result->uploaded = info.uploaded;
    result->uploadRate = info.uploadRate;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::GetDownloaderOptions() {
    ResultHandle handle;
    Make<GetOptionsResult>(handle, 32, kOfflineUid);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::SetDownloaderOptions(bool, bool, bool, bool) {
    ResultHandle handle;
    Make<SetOptionsResult>(handle, 33, kOfflineUid);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::TrackAgentUpdate() {
    ResultHandle handle;
    Make<UpdateProgressResult>(handle, 2, kAgentUid);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::UpdateKestrin() {
    ResultHandle handle;
    Make<UpdateResult>(handle, 34, kClientUid);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::RepairGame(const Game& game) {
    ResultHandle handle;
    Make<UpdateResult>(handle, 36, game.productCode);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::StartBackgroundDownload(const Game& game) {
    ResultHandle handle;
    Make<BackfillStartResult>(handle, 40, game.productCode)->complete = true;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::GetBackgroundDownloadProgress(const Game& game) {
    const bool complete = impl_->Read().backgroundDownloadComplete;
    ResultHandle handle;
    Make<BackfillProgressResult>(handle, 41, game.productCode)->downloadComplete = complete;
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::StopBackgroundDownload(const Game& game) {
    if (impl_->Read().backgroundDownloadComplete) return true;
    ResultHandle handle;
    Make<UpdateResult>(handle, 42, game.productCode);
    impl_->PushResult(std::move(handle));
    return true;
}

bool MockEngine::StopAgentIfIdle(const Game&) {
    return true;
}

bool MockEngine::ConnectAgent() {
    return true;
}

bool MockEngine::WaitForResult(ResultHandle& out, int milliseconds) {
    std::unique_lock<std::mutex> hold(impl_->resultLock);
    // A result already queued is taken at once: each result wakes no one of its own, so waiting
    // first would hold a result queued behind another for the whole time-out.
    impl_->resultEvent.wait_for(hold, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                                [this] { return !impl_->resultQueue.empty() || impl_->wakeRequested; });
    impl_->wakeRequested = false;
    if (impl_->resultQueue.empty()) return false;
    out = std::move(impl_->resultQueue.front());
    impl_->resultQueue.pop_front();
    return true;
}

void MockEngine::WakeResultWaiter() {
    // The flow wakes its waiting thread to let it leave; without this its end would wait out the
    // wait's whole time-out.
    {
        std::lock_guard<std::mutex> hold(impl_->resultLock);
        impl_->wakeRequested = true;
    }
    impl_->resultEvent.notify_all();
}

void MockEngine::WaitForQueue() {
    ResultHandle handle;
    Make<WaitForQueueResult>(handle, 43, kOfflineUid);
    impl_->PushResult(std::move(handle));
}

void MockEngine::SetGameInstalled(bool installed) {
    impl_->Write([&](Impl::Facts& facts) { facts.gameInstalled = installed; });
}

void MockEngine::SetRebaseToDo(bool rebase) {
    impl_->Write([&](Impl::Facts& facts) { facts.rebaseToDo = rebase; });
}

void MockEngine::SetGameUpToDate(bool upToDate) {
    impl_->Write([&](Impl::Facts& facts) { facts.gameUpToDate = upToDate; });
}

void MockEngine::SetBackgroundDownloadAvailable(bool available) {
    impl_->Write([&](Impl::Facts& facts) { facts.backgroundDownloadAvailable = available; });
}

void MockEngine::SetBackgroundDownloadComplete(bool complete) {
    impl_->Write([&](Impl::Facts& facts) { facts.backgroundDownloadComplete = complete; });
}

void MockEngine::SetErrorMessage(const std::string& message) {
    impl_->Write([&](Impl::Facts& facts) { facts.errorMessage = message; });
}

void MockEngine::SetErrorCode(int32_t code) {
    impl_->Write([&](Impl::Facts& facts) { facts.errorCode = code; });
}

void MockEngine::SetMinSpecPlayable(bool playable) {
    impl_->Write([&](Impl::Facts& facts) { facts.minSpecPlayable = playable; });
}

void MockEngine::SetMinSpecValue(const std::string& key, const std::string& value) {
    impl_->Write([&](Impl::Facts& facts) {
        if (value.empty())
            facts.minSpecValues.erase(key);
        else
            facts.minSpecValues[key] = value;
    });
}

void MockEngine::SetConnectionInfo(const ::ConnectionInfo& info) {
    impl_->Write([&](Impl::Facts& facts) { facts.connection = info; });
}

void MockEngine::CompleteInstallCancel() {
    const bool installed = impl_->Read().gameInstalled;
    ResultHandle handle;
    Make<DeleteResult>(handle,
                       installed ? CommandType::CancelUpdateProgress : CommandType::CancelInstallProgress,
                       kOfflineUid)
        ->complete = true;
    impl_->PushResult(std::move(handle));
}

void MockEngine::ReportAgentUpdateProgress(double fraction, bool done) {
    ResultHandle handle;
    auto* result = Make<UpdateProgressResult>(handle, 2, kOfflineUid);
    result->progress = fraction;
    result->complete = done;
    impl_->PushResult(std::move(handle));
}

void MockEngine::ReportRepairProgress(double fraction, bool done) {
    ResultHandle handle;
    auto* result = Make<UpdateProgressResult>(handle, 37, kOfflineUid);
    result->progress = fraction;
    result->complete = done;
    impl_->PushResult(std::move(handle));
}

void MockEngine::ReportRepairFailed(int32_t errorCode) {
    ResultHandle handle;
    auto* result = Make<UpdateProgressResult>(handle, 37, kOfflineUid);
    result->state = 1200;
    result->errorCode = errorCode;
    impl_->PushResult(std::move(handle));
}

void MockEngine::ReportKestrinUpdateProgress(double fraction, bool done, bool updateApplied, bool critical) {
    ResultHandle handle;
    auto* result = Make<KestrinUpdateProgressResult>(handle, 35, kOfflineUid);
    result->progress = fraction;
    result->complete = done;
    result->updateApplied = updateApplied;
    result->criticalUpdate = critical;
    impl_->PushResult(std::move(handle));
}

void MockEngine::ReportGameProgress(int32_t state, double progress, double update, double download,
                                    bool playable, int64_t size, int64_t updates,
                                    const std::vector<double>& thresholds) {
    const Impl::Facts facts = impl_->Read();
    ResultHandle handle;
    auto* result = Make<UpdateProgressResult>(handle, facts.gameInstalled ? 12 : 10, kOfflineUid);
    result->downloadRate = facts.connection.downloadRate;
    result->state = state;
    result->progress = progress;
    result->complete = state == 1004;
    result->playable = playable;
    result->thresholds = thresholds;
    const size_t stages = thresholds.size() + 1;
    for (size_t i = 0; i < stages; ++i) {
        const double lower = i == 0 ? 0.0 : thresholds[i - 1];
        const double upper = i == stages - 1 ? 1.0 : thresholds[i];
        result->downloadCurrent.push_back(StageShare(download, lower, upper, double(size)));
        result->downloadTotal.push_back(double(size));
        result->updateCurrent.push_back(StageShare(update, lower, upper, double(updates)));
        result->updateTotal.push_back(double(updates));
    }
    result->errorCode = facts.errorCode;
    if (!facts.minSpecValues.empty()) {
        result->systemRequirements = facts.minSpecValues;
        if (!facts.minSpecPlayable) {
            result->errorCode = 2510;
            result->state = 1200;
        }
    } else if (!facts.errorMessage.empty()) {
        result->errorText = facts.errorMessage;
    }
    impl_->PushResult(std::move(handle));
}

void MockEngine::ReportGameLaunched() {
    ResultHandle handle;
    Make<LaunchResult>(handle, 21, kOfflineUid)->succeeded = true;
    impl_->PushResult(std::move(handle));
}

void MockEngine::ReportGameLaunchFailed() {
    ResultHandle handle;
    Make<LaunchResult>(handle, 21, kOfflineUid)->succeeded = false;
    impl_->PushResult(std::move(handle));
}

}  // namespace Kestrin
