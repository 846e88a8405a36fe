// Cuts a DDS texture down to its smallest mip levels, of an exact size.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"

// The type has no pool of its own, so the controller runs it on the read pool.
inline constexpr int32_t kJobTypeRedMip = Vexmoor::Jobs::MakeJobType('r', 'm', 'e', 'x');

// Input 0: the texture. Output: an InstallerBuffer of exactly outputSize bytes. A texture that
// does not qualify writes "Couldn't extract red mip data." to the install log and fails.
class RedMipExtractorJob : public InstallerJob {
public:
    RedMipExtractorJob(uint32_t outputSize, uint32_t line, InstallerStatusQueue* statusQueue = nullptr)
        : InstallerJob(1, line, statusQueue), outputSize_(outputSize) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypeRedMip; }

private:
    uint32_t outputSize_;
};
