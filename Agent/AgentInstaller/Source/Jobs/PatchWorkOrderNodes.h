// The node operations of the transforming work orders (patch, copy-patch, Ogg, red-mip): each adds
// one job to a build's graph with its preset inputs, connects the build's `last` job to it where it
// says so and makes the new job `last`.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"

// A patch job without old data (an empty buffer in slot 0), params {name, 0} with the work's
// expected MD5, fed by `last` in slot 1.
InstallerStatus AddSourcelessPatchJob(WorkOrderBuild& build, const std::string& name);
// An Ogg-to-WAV job fed by `last`.
InstallerStatus AddOggJob(WorkOrderBuild& build);
// A red-mip extraction of `fileSize` output bytes fed by `last`; a negative size is an error.
InstallerStatus AddRedMipJob(WorkOrderBuild& build, int32_t fileSize);
// The params of a patch job (null when the job is none): where the chain's last job checks its output.
PatchJobParams* GetPatchJobParams(WorkOrderBuild& build, int32_t index);
// A patch job with params {name, value} and nothing connected; *index receives its index in the
// graph (-1 when it was not added) and it becomes `last`.
InstallerStatus AddPatchJob(WorkOrderBuild& build, const std::string& name, int32_t value, int32_t* index);
// AddPatchJob, then the old data from job `from` (slot 0) or, for -1, an empty buffer, and the record
// preset in slot 1.
InstallerStatus AddPatchStep(WorkOrderBuild& build, int32_t from, const std::string& name, int32_t value,
                             Vexmoor::Jobs::JobData* record);
