// Applies one patch record to the old file's data on a compute thread.
#pragma once

#include "Agent/AgentInstaller/Source/TransformJobData.h"

// Inputs: 0 old data (JobBytes, empty for none), 1 patch record (JobBytes),
// 2 PatchStepParams. Output: JobBytes with the new data. A failing application,
// or new data that does not match the expected MD5, is reported and fails.
class PatchJob : public Vexmoor::Jobs::Job {
public:
    static constexpr int32_t kType = Vexmoor::Jobs::MakeJobType('p', 't', 'c', 'h');

    explicit PatchJob(InstallerJobReporter reporter) : Job(3), reporter_(std::move(reporter)) {}
    bool Run() override;
    int32_t GetType() const override { return kType; }

private:
    bool Fail(const InstallerStatus& status);

    InstallerJobReporter reporter_;
};
