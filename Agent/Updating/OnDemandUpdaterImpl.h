// The work of the on-demand updater: its phases, its components and their reports.
//
// Phases: -1 constructed, 0 starting, 1 waiting for the install or rebase component, 2 creating
// the update components, 3 waiting for every component's first report, 4 monitoring,
// 5 finishing, 6 complete, 7 failed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Engine/PieceListener.h"
#include "Agent/Engine/UpdateListener.h"
#include "Agent/Updating/OnDemandEnvironment.h"
#include "Agent/Updating/OnDemandProgress.h"
#include "Agent/Updating/OnDemandStatus.h"
#include "Agent/Updating/OnDemandUpdater.h"
#include "Shared/Json/Json.h"

namespace Agent {

class DownloadEngine;
class InstallerHandshaking;

class OnDemandUpdater::Impl : public UpdateListener, public PieceListener {
public:
    static constexpr int32_t kPhaseStart = 0;
    static constexpr int32_t kPhaseWaitInstall = 1;
    static constexpr int32_t kPhaseCreate = 2;
    static constexpr int32_t kPhaseWaitInitialized = 3;
    static constexpr int32_t kPhaseMonitor = 4;
    static constexpr int32_t kPhaseFinish = 5;
    static constexpr int32_t kPhaseComplete = 6;
    static constexpr int32_t kPhaseFailed = 7;

    Impl(const std::string& uid, const OnDemandEnvironment& environment);
    Impl(Product* product, Operation* operation, const OnDemandEnvironment& environment);
    ~Impl() override;

    int32_t HandlePost(const ::Json::Element* body, ::Json::Object& reply);
    bool IsReady();
    void WriteConfig(const std::string& key, ::Json::Object& object);
    const char* GetTypeName() const;
    void WriteDownloadInfo(::Json::Object& object);
    void WriteStatus(::Json::Object& reply);
    // The whole run, on the task's thread.
    void Run();
    void Cancel();

    int32_t GetKind() const { return kind_.load(); }
    int32_t GetPhase() const { return phase_.load(); }
    bool IsInstallKind() const;
    OnDemandStatus& Status() { return status_; }
    const OnDemandCounters& Counters() const { return counters_; }
    Product* GetProduct();
    // The amount the install task (source 1) last reported.
    int64_t InstallProgress() const { return installProgress_.load(); }
    // Takes the product's running "install" entry off once, whoever asks first (the cancel or
    // the end of the run): a second removal would take another installation's entry.
    void RemoveInstallOperation();

    // Reports of the components, from their threads.
    void OnError(int32_t source, int32_t code) override;
    void OnErrorWithMessage(int32_t source, int32_t code, const std::string& message) override;
    void OnImpediment(int32_t source, int32_t code) override;
    void OnProgress(int32_t source, int32_t section, int64_t progress) override;
    void OnInitialized(int32_t source, const std::vector<int64_t>& sections, double speed) override;
    void OnSectionComplete(int32_t source, int32_t section) override;
    void OnComplete(int32_t source) override;

    // Of the download's piece notifications only the rate matters here.
    void OnPieceCompleted(int32_t, bool) override {}
    void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>&, int32_t) override {}
    void OnPriorities(const Scoped<PriorityInfo>&) override {}
    void OnDownloadRate(int32_t bytesPerSecond) override;
    void OnCheckingStarted() override {}
    void OnFinished() override {}

private:
    // The run loop's parts.
    void ResetForRun();
    // Refresh and streaming set-up before the phases; false ends the run.
    bool Prepare();
    void RunPhases();
    // One step of the phase machine; false: nothing moved, wait a little.
    bool Step();
    bool StepStart();
    bool StepWaitInstall();
    bool StepCreate();
    bool StepWaitInitialized();
    bool StepMonitor();
    void SeedRates();
    bool AddComponent(int32_t source, const UpdateComponentRef& component);
    UpdateComponentRef GetComponent(int32_t source);
    void CancelComponents();
    void ReleaseComponents();
    // A component whose task ended without its completion or an error would leave the run waiting
    // for ever; true when one did (and the run was ended for it).
    bool EndedWithoutReport();
    void CompleteInstall();
    bool SelectDataSet();
    void ConfigureDownload();
    void Recompute();
    void RecomputeIfDue();
    // Recomputes for the reports the interval between recomputations held back, once it is over.
    void PublishHeldReports();
    // Takes the source's latest report as a measure of its speed, from its first report on.
    void MeasureSpeed(int32_t source);
    // The speeds are measured afresh from the next reports (new totals, a new run).
    void RestartMeasures(int32_t source = -1);
    void Wake();
    void WaitForWake();
    bool IsUpdateKind() const;
    bool UsesStreaming() const;

    OnDemandEnvironment env_;
    std::atomic<int32_t> kind_{kNotConfigured};
    std::string uid_;
    Vexmoor::Jobs::RefPtr<Product> product_;
    Vexmoor::Jobs::RefPtr<Operation> operation_;
    std::unique_ptr<InstallerHandshaking> form_;
    ::Json::Object answers_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopped_{false};
    bool ranBefore_ = false;
    std::atomic<int32_t> phase_{-1};

    std::mutex wakeMutex_;
    std::condition_variable wakeEvent_;
    bool woken_ = false;

    std::recursive_mutex formLock_;
    std::recursive_mutex componentLock_;
    std::map<int32_t, UpdateComponentRef> components_;
    // Components taken out of the run: waited for before the updater goes.
    std::vector<UpdateComponentRef> retired_;

    OnDemandCounters counters_;
    std::atomic<double> progressAtInit_{0};
    std::atomic<double> playableAtInit_{0};
    std::atomic<int32_t> startVersion_{0};
    OnDemandStatus status_;
    std::atomic<int64_t> lastRecompute_{0};
    // Per source: when and at which amount its speed measure began (time -1: not yet).
    std::mutex measureLock_;
    int64_t measureStart_[kOnDemandSources] = {-1, -1, -1, -1, -1};
    int64_t measureFrom_[kOnDemandSources] = {};
    // One bit per counter (OnDemandCounters::Index) whose latest report is not yet published.
    std::atomic<uint32_t> heldReports_{0};
    DownloadEngine* engine_ = nullptr;
    std::mutex thresholdsLock_;
    std::vector<int32_t> sectionThresholds_;
    std::atomic<bool> proceedRequested_{false};
    // Source 2 of this run is the old updater. Taken from the product when source 2 is made, so
    // the go signal and the piece listeners follow the component that was made, even when a
    // later refresh turns the product's flag.
    std::atomic<bool> oldUpdater_{false};
    std::atomic<bool> componentsStarted_{false};
    std::atomic<bool> prepareFailed_{false};
    std::atomic<int64_t> installProgress_{0};
    std::atomic<bool> installOperationRemoved_{false};
};

}  // namespace Agent
