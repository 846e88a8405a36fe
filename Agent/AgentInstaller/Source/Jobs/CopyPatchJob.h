// Streams a patch file that holds the complete new file (as it is, or as the payload of a "COPY"
// record) straight into the target, in 10 MiB chunks, for patch files too large to apply in memory. Runs on
// the write pool, behind the writes queued before it, since it writes through the target itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
    // The new file's MD5 where it is known: a copy that gives other bytes fails with code 108 and is
    // dropped instead of being committed.
    void SetExpectedMd5(const std::optional<std::array<uint8_t, 16>>& md5) { expectedMd5_ = md5; }
    bool Run() override;
    int32_t GetType() const override { return kJobTypeCopyPatch; }

private:
    // Reports the status, or logs its message as a warning on a streamed target.
    void Fail(const InstallerStatus& status);

    RepackTarget* target_;
    std::string destination_;
    std::optional<std::array<uint8_t, 16>> expectedMd5_;
};
