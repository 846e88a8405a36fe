#include "Agent/AgentInstaller/Source/Script/InstallScript.h"

#include <cstdlib>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

namespace {
constexpr int kParameterStopPercentage = 29;
}  // namespace

bool CheckStatus(InstallerStatus& status, InstallScript::Collected& collected, bool& halted) {
    bool goOn = !halted;
    if (!halted && BaseProductSpecific::IsHaltRequested() && status.Severity() != kSeverityHalted) {
        halted = true;
        status.Merge(InstallerStatus(
            kSeverityHalted, InstallerUtil::FormatLocalized(
                                 IsStreamingStorageActive() ? "{InstallationHalted}" : "{InstallCanceled}")));
    }
    switch (status.Severity()) {
        case kSeverityHalted:
            goOn = false;
            break;
        case kSeverityError:
            if (GetInstallerState().IsNonfatal() && !status.StopsInNonfatal())
                status.Merge(InstallerStatus(kSeverityNote, status.Message()));
            else
                goOn = false;
            break;
        default:
            break;
    }
    if (status.Severity() == kSeverityWarning || status.Severity() == kSeverityError)
        collected.push_back(status);
    GetInstallLog().LogStatus(status);
    return goOn;
}

void InstallScript::Append(FileOperation* operation) {
    if (operation) operations_.emplace_back(operation);
}

void InstallScript::Clear() {
    for (auto& operation : operations_) operation.reset();
    operations_.clear();
    totalDiskSpace_ = 0;
}

InstallerStatus InstallScript::RunStep(Stage stage, FileOperation& operation) {
    InstallerStatus status;
    switch (stage) {
        case Stage::Validate:
            return operation.Validate();
        case Stage::DiskSpace:
            return operation.CalculateDiskSpaceAndInstallDuration();
        case Stage::ConflictCheck:
            return operation.ConflictCheck();
        case Stage::Preload:
            status = operation.Preload();
            operation.AdvanceProgress();
            return status;
        case Stage::Preflight:
            status = operation.Preflight();
            operation.AdvanceProgress();
            return status;
        case Stage::Postflight:
            status = operation.Postflight();
            operation.AdvanceProgress();
            return status;
        case Stage::Execute: {
            const int32_t waits = operation.GetJobWaitFlags();
            if (waits & FileOperation::kWaitBeforeExecute) status.Merge(WaitForInstallerJobs());
            if (status.Severity() <= kSeverityWarning) {
                status.MergeIfWorse(operation.Execute());
                if (status.Severity() <= kSeverityWarning) {
                    operation.AdvanceProgress();
                    if (waits & FileOperation::kWaitAfterExecute) status.MergeIfWorse(WaitForInstallerJobs());
                }
            }
            return status;
        }
    }
    return status;
}

const char* InstallScript::StageName(Stage stage) {
    switch (stage) {
        case Stage::Preload:
            return "preloading";
        case Stage::Validate:
            return "validating";
        case Stage::ConflictCheck:
            return "checking for conflicts on";
        case Stage::DiskSpace:
            return "calculating disk space and install durations on";
        case Stage::Preflight:
            return "preflighting";
        case Stage::Execute:
            return "executing";
        case Stage::Postflight:
            return "postflighting";
    }
    return "";
}

bool InstallScript::RunStage(Stage stage, Collected& collected) {
    bool halted = false;
    bool completed = true;
    for (auto& operation : operations_) {
        InstallerStatus status = RunStep(stage, *operation);
        const bool goOn = CheckStatus(status, collected, halted);
        if (std::strcmp(StageName(stage), "executing") == 0) {
            const char* stop = GetInstallerParameter(kParameterStopPercentage);
            if (stop[0] && GetInstallProgress().GetFraction() >= float(std::atoi(stop)) / 100.0f) {
                completed = false;
                break;
            }
        }
        if (!goOn) {
            completed = false;
            break;
        }
    }
    bool result = false;
    if (completed) {
        InstallerStatus waited = WaitForInstallerJobs();
        result = CheckStatus(waited, collected, halted);
    } else {
        BaseProductSpecific::RequestHalt();
        StopInstallerJobs();
    }
    GetInstallerState().Reset();
    return result;
}

void InstallScript::NormaliseDurations() {
    totalDiskSpace_ = 0;
    double sum = 0.0;
    for (auto& operation : operations_) {
        totalDiskSpace_ += operation->diskSpace;
        sum += double(operation->duration);
    }
    // A list without any duration keeps its zeros rather than dividing by zero.
    if (sum == 0.0) return;
    for (auto& operation : operations_) operation->duration = float(double(operation->duration) / sum);
}

bool InstallScript::Validate(Collected& collected) {
    return RunStage(Stage::Validate, collected);
}

bool InstallScript::CalculateDiskSpaceAndDurations(Collected& collected) {
    const bool ok = RunStage(Stage::DiskSpace, collected);
    if (ok) NormaliseDurations();
    return ok;
}

bool InstallScript::ConflictCheck(Collected& collected) {
    return RunStage(Stage::ConflictCheck, collected);
}

bool InstallScript::Preload(Collected& collected) {
    return RunStage(Stage::Preload, collected);
}

bool InstallScript::Preflight(Collected& collected) {
    return RunStage(Stage::Preflight, collected);
}

bool InstallScript::Execute(Collected& collected) {
    return RunStage(Stage::Execute, collected);
}

bool InstallScript::Postflight(Collected& collected) {
    return RunStage(Stage::Postflight, collected);
}
