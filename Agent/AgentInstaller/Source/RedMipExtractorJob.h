// Cuts a DDS texture down to its smallest mip levels, of an exact size, on a
// compute thread.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/TransformJobData.h"

// Input 0: the texture (JobBytes). Output: JobBytes of exactly outputSize bytes.
// A texture that does not qualify writes "Couldn't extract red mip data." to the
// install log and fails.
class RedMipExtractorJob : public Vexmoor::Jobs::Job {
public:
    static constexpr int32_t kType = Vexmoor::Jobs::MakeJobType('r', 'm', 'e', 'x');

    explicit RedMipExtractorJob(uint32_t outputSize) : Job(1), outputSize_(outputSize) {}
    bool Run() override;
    int32_t GetType() const override { return kType; }

private:
    uint32_t outputSize_;
};
