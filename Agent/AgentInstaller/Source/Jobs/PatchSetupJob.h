// The job that builds the rest of a patch chain once its first patch record has been read: the old
// file's read (when the record needs it), one patch job per patch source, each fed by its own read,
// the compression for an archive target and the write, submitted as a second work order.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"

// Everything the set-up job needs, copied from the patch work order's records (they live only for
// the builder's call). sources.names[0] is the old file, names[index..7] the patches.
class PatchSetupData : public Vexmoor::Jobs::JobData {
public:
    PatchSetupData(InstallerJobController& controller, const WorkOrderSources& sources, int32_t index,
                   const WorkOrderDestination& destination, const WorkOrderWork& work);

    InstallerJobController& controller;
    WorkOrderSources sources;
    // The first patch source (1 to 7).
    int32_t index;
    // Target (not owned), destination name, options, expected size; no gap.
    WorkOrderDestination destination;
    // Line, duration, offset; sourceArchive is the old file's archive (0: look it up).
    WorkOrderWork work;
};

// Input 0: the first patch record, 1: PatchSetupData. No output: the chain it submits writes the
// file. Any failure of the set-up is reported and nothing is submitted.
class PatchSetupJob : public InstallerJob {
public:
    explicit PatchSetupJob(uint32_t line) : InstallerJob(2, line) {}
    bool Run() override;
    int32_t GetType() const override { return kJobTypePatchSetup; }
};
