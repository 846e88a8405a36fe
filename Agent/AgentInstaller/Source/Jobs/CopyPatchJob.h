// Streams a patch file that holds the complete new file straight into the target, in 10 MiB chunks,
// for patch files too large to apply in memory. Runs on the write pool, behind the writes queued
// before it, since it writes through the target itself.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"

// Input 0: HSFileJobData (the patch file). No output. A real patch in place of the whole file fails
// with "(Unknown patch type: %d.)"; read and target failures are reported (or, on a streamed target,
// logged as warnings). A failed copy drops what was written of the destination.
class CopyPatchJob : public InstallerJob {
public:
    static constexpr uint32_t kChunkSize = 10485760;

    CopyPatchJob(RepackTarget* target, std::string destination, uint32_t line,
                 InstallerStatusQueue* statusQueue = nullptr)
        : InstallerJob(1, line, statusQueue), target_(target), destination_(std::move(destination)) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeCopyPatch; }

private:
    // Reports the status, or logs its message as a warning on a streamed target.
    void Fail(const InstallerStatus& status);

    RepackTarget* target_;
    std::string destination_;
};
