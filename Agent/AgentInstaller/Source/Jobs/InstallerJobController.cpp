#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"

#include <algorithm>

#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "System/SysInfo/SysInfo.h"

namespace {
// Long enough to keep the waiting thread idle, short enough to notice a halt request promptly.
constexpr uint32_t kWaitSliceMs = 50;
}  // namespace

InstallerJobController::~InstallerJobController() {
    // The pools go with the base; jobs still running must not report into a queue that is gone.
    Cancel();
}

Vexmoor::Jobs::WorkerPool* InstallerJobController::CreateWorkerPool(int32_t threadCount) {
    auto* pool = new InstallerWorkerPool(threadCount, kHandedDepth);
    pools_.push_back(pool);
    return pool;
}

void InstallerJobController::TopUp(bool untilLowMark) {
    for (int32_t pass = 0; pass < kHandedDepth; ++pass) {
        if (untilLowMark && GetMaxQueuedJobs() <= lowWater_) return;
        bool room = false;
        for (InstallerWorkerPool* pool : pools_) {
            if (pool->IsStopping() || pool->GetPendingCount() == 0) continue;
            if (int32_t(pool->GetHandedCount()) < pool->GetDepth()) room = true;
        }
        if (!room || !Update()) return;
    }
}

int32_t InstallerJobController::ComputeThreadsFor(int32_t processorCount) {
    const int32_t spare = processorCount - 2;
    return spare < 2 ? 1 : spare;
}

void InstallerJobController::CreatePools() {
    CreatePools(static_cast<int32_t>(Vexmoor::System::GetCpuCount()));
}

void InstallerJobController::CreatePools(int32_t processorCount) {
    owner_ = std::this_thread::get_id();
    if (poolsCreated_) {
        ResetWorkerPools();
        return;
    }
    threadCounts_[0] = 1;
    threadCounts_[1] = ComputeThreadsFor(processorCount);
    threadCounts_[2] = 1;
    readPool_ = AddWorkerPool(threadCounts_[0]);
    cpuPool_ = AddWorkerPool(threadCounts_[1]);
    writePool_ = AddWorkerPool(threadCounts_[2]);
    SetWorkerPool(kJobTypeRead, readPool_);
    for (int32_t type : {kJobTypeDecompress, kJobTypeCompress, kJobTypePatchSetup, kJobTypePatch,
                         kJobTypeOggToWav, kJobTypeBlockEntry})
        SetWorkerPool(type, cpuPool_);
    // A copy-patch job writes through the target itself, so it queues behind the writes: a target
    // takes one file at a time.
    for (int32_t type :
         {kJobTypeMigrationRead, kJobTypeWrite, kJobTypeZeroWrite, kJobTypePatchStore, kJobTypeCopyPatch})
        SetWorkerPool(type, writePool_);
    poolsCreated_ = true;
}

int32_t InstallerJobController::GetPoolThreadCount(int32_t poolIndex) const {
    if (!poolsCreated_ || poolIndex < 0 || poolIndex > 2) return 0;
    return threadCounts_[poolIndex];
}

int32_t InstallerJobController::GetMaxQueuedJobs() {
    if (!poolsCreated_) return 0;
    size_t most = 0;
    for (int32_t pool : {readPool_, cpuPool_, writePool_}) most = std::max(most, GetPendingCount(pool));
    return static_cast<int32_t>(std::min<size_t>(most, INT32_MAX));
}

InstallerStatus InstallerJobController::DrainStatuses(InstallerStatus result) {
    InstallerStatus reported;
    while (statusQueue_->TryPop(reported)) result.MergeIfWorse(reported);
    return result;
}

InstallerStatus InstallerJobController::WaitForJobs(bool untilLowMark) {
    InstallerStatus result;
    if (!poolsCreated_) return result;
    for (;;) {
        result = DrainStatuses(std::move(result));
        if (BaseProductSpecific::IsHaltRequested()) {
            Cancel();
            while (Update()) WaitForFinished(kWaitSliceMs);
            result = DrainStatuses(std::move(result));
            result.MergeIfWorse(
                InstallerStatus(kSeverityHalted, InstallerUtil::FormatLocalized("{InstallCanceled}")));
            ResetWorkerPools();
            return result;
        }
        if (!Update()) break;
        if (untilLowMark && GetMaxQueuedJobs() <= lowWater_) break;
        TopUp(untilLowMark);
        if (untilLowMark && GetMaxQueuedJobs() <= lowWater_) break;
        WaitForFinished(kWaitSliceMs);
    }
    return DrainStatuses(std::move(result));
}

void InstallerJobController::StopJobs() {
    if (poolsCreated_) {
        Cancel();
        while (Update()) WaitForFinished(kWaitSliceMs);
        ResetWorkerPools();
    }
    statusQueue_->Clear();
}

InstallerStatus InstallerJobController::SubmitWorkOrder(Vexmoor::Jobs::JobGraph* graph) {
    InstallerStatus result;
    if (IsSaturated()) result.MergeIfWorse(WaitForJobs(true));
    if (result.Severity() > kSeverityWarning) return result;
    if (!graph || !Submit(graph))
        result.MergeIfWorse(
            InstallerStatus::Error(InstallerUtil::FormatLocalized("{InstallFailed} {ContactTechSupport}")));
    return result;
}

void InstallerJobController::DriveIfOwner() {
    if (poolsCreated_ && owner_.load() == std::this_thread::get_id() && Update()) TopUp(false);
}

InstallerJobController& GetInstallerJobController() {
    static InstallerJobController controller(&GetInstallerStatusQueue());
    return controller;
}

void ConnectInstallerJobController(InstallerJobController& controller) {
    InstallerJobHooks hooks;
    hooks.wait = [&controller](bool lowWater) { return controller.WaitForJobs(lowWater); };
    hooks.stop = [&controller]() { controller.StopJobs(); };
    SetInstallerJobHooks(std::move(hooks));
}
