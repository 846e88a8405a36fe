// Repair on demand: the task behind /repair/<uid>. It checks every piece of the product's torrent
// data again and the state of its archive patches (a product without a torrent, kept by the
// simple updater, has neither, nor a streaming set-up), then (for products on the loose-file
// patcher) its loose files, and clears "playable", "download_complete" and
// "patch_application_complete" wherever something is missing, so that the ordinary update
// fetches and patches it. Kept in agent.db as the saved-task type "hdfile_repairondemand".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Agent/Engine/DownloaderComponent.h"
#include "Agent/Engine/UpdateListener.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Updating/Patcher.h"

namespace Agent {

// The status handler of the repair's validation: after the download component's own handling
// it passes the progress of the file check on while the torrent checks its files.
class ValidationStatusInfo : public DownloaderComponent::StatusHandler {
public:
    explicit ValidationStatusInfo(std::function<void(float)> onProgress)
        : onProgress_(std::move(onProgress)) {}
    void OnStatus(const Shared::BitTorrent::StatusSnapshot& snapshot) override;
    // No progress goes to the callable once this returns (nor is one under way): the download
    // holds this object and may report after the repair that made it has ended.
    void Detach();

private:
    std::mutex callbackMutex_;
    std::function<void(float)> onProgress_;
};

// A wake-up that any thread sets and the repair thread waits on in steps measured on the
// Agent's clock, so that only a set wakes it early, whatever the clock does.
class RepairWakeEvent {
public:
    void Set();
    // True when set within the time (and takes it).
    bool Wait(uint32_t milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool set_ = false;
};

class HDFileRepairOnDemand : public IAsyncHandler, public UpdateListener {
public:
    static constexpr int32_t kCreated = 1000;
    static constexpr int32_t kValidating = 1001;
    static constexpr int32_t kCheckingLooseFiles = 1003;
    static constexpr int32_t kComplete = 1004;
    static constexpr int32_t kInitialising = 1007;
    static constexpr int32_t kFailed = 1200;

    static constexpr int32_t kStreamingFailed = 2231;
    static constexpr int32_t kComponentFailed = 2151;

    // Stage flags.
    static constexpr uint32_t kLooseFilesChecked = 4;
    static constexpr uint32_t kTorrentValidated = 8;
    static constexpr uint32_t kPatchStateChecked = 16;

    explicit HDFileRepairOnDemand(Product* product);
    ~HDFileRepairOnDemand() override;

    // The admitted repair operation, held until the run ends.
    void SetOperation(Operation* operation);

    int Run() override;
    void OnCancel() override;
    int32_t GetStatus(::Json::Object& reply) override;
    void SaveConfig(const std::string&, ::Json::Object&) override {}
    const char* GetTypeName() const override { return "hdfile_repairondemand"; }

    void OnError(int32_t source, int32_t code) override;
    void OnImpediment(int32_t source, int32_t code) override;
    void OnProgress(int32_t source, int32_t section, int64_t value) override;
    void OnInitialized(int32_t source, const std::vector<int64_t>& thresholds, double speed) override;
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t source) override;

    void OnValidationProgress(float fraction);
    void OnLooseFilesNeedPatch();

    int32_t GetState() const { return state_.load(); }
    int32_t GetError() const { return error_.load(); }
    double GetProgress() const { return progress_.load(); }

private:
    // False when the work failed (its error is set).
    bool Repair();
    // The loose-file check of a playable product on the loose-file patcher (true at once for any
    // other); `patchStateChecker`, when there was one, stops reporting to this task first.
    bool CheckLooseFiles(Patcher* patchStateChecker);
    // Waits in steps until cancelled or each component reported its stage flag; a component
    // that ended without its report fails the work with 2151 (false).
    bool WaitForStages(const std::vector<std::pair<IAsyncTask*, uint32_t>>& components);
    double StageValue(double fraction) const;
    void ReleaseComponents();

    std::atomic<int32_t> state_{kCreated};
    std::atomic<int32_t> error_{0};
    std::atomic<double> progress_{0.0};
    std::atomic<uint32_t> stages_{0};
    std::atomic<int64_t> looseFileTotal_{0};
    RepairWakeEvent wake_;

    std::recursive_mutex lock_;  // guards the two components and the cancel check before them
    Vexmoor::Jobs::RefPtr<DownloaderComponent> download_;
    Vexmoor::Jobs::RefPtr<Patcher> patcher_;
    ProductRef product_;
    std::mutex operationMutex_;
    Vexmoor::Jobs::RefPtr<Operation> operation_;
};

}  // namespace Agent
