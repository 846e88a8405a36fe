// Applies one patch record to the old file's data on a compute thread.
#pragma once

#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"

// Inputs: 0 old data (an empty buffer for none), 1 patch record, 2 PatchJobParams. Output: an
// InstallerBuffer with the new data. A failing application (severity 3 or more), or new data that
// does not match the params' expected MD5, is reported and fails; a warning is not reported and
// the new data stands.
class PatchJob : public InstallerJob {
public:
    explicit PatchJob(uint32_t line, InstallerStatusQueue* statusQueue = nullptr)
        : InstallerJob(3, line, statusQueue) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypePatch; }
};
