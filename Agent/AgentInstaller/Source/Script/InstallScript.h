// The operation list of an install script and the stages that run it. Each
// stage runs one stage operation on every operation in list order and
// decides after each whether to go on: a halt or cancel, an error outside a
// "nonfatal" block, or the configured stop percentage end it. Every warning
// and error met is appended to the caller's list; every status is logged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class InstallScript {
public:
    using Collected = std::vector<InstallerStatus>;

    InstallScript() = default;
    InstallScript(const InstallScript&) = delete;
    InstallScript& operator=(const InstallScript&) = delete;

    // Each returns true when the stage ran over the whole list and the final job wait found nothing
    // fatal. Every stage ends with InstallerState::Reset.
    bool Validate(Collected& collected);
    // On success also sums the disk space and normalises the durations to add up to 1.
    bool CalculateDiskSpaceAndDurations(Collected& collected);
    bool ConflictCheck(Collected& collected);
    bool Preload(Collected& collected);
    bool Preflight(Collected& collected);
    // With the job waits; stops once the progress reaches installer parameter 29 percent.
    bool Execute(Collected& collected);
    bool Postflight(Collected& collected);

    bool IsEmpty() const { return operations_.empty(); }
    size_t Size() const { return operations_.size(); }
    FileOperation* At(size_t index) const { return operations_[index].get(); }
    uint64_t GetTotalDiskSpace() const { return totalDiskSpace_; }
    // The list takes ownership.
    void Append(FileOperation* operation);
    // Destroys every operation in list order; total disk space 0.
    void Clear();

private:
    enum class Stage { Validate, DiskSpace, ConflictCheck, Preload, Preflight, Execute, Postflight };
    // The text a stage carries ("preloading", "validating", ...); the stop percentage applies only in
    // the stage named "executing".
    static const char* StageName(Stage stage);
    bool RunStage(Stage stage, Collected& collected);
    InstallerStatus RunStep(Stage stage, FileOperation& operation);
    void NormaliseDurations();

    std::vector<std::unique_ptr<FileOperation>> operations_;
    uint64_t totalDiskSpace_ = 0;
};

// Decides after one step whether the stage goes on: applies a pending halt (once per stage), the
// non-fatal downgrade of errors, collects warnings and errors and logs the status.
bool CheckStatus(InstallerStatus& status, InstallScript::Collected& collected, bool& halted);
