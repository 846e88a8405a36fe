// The work orders of a streamed archive: each file that has a source becomes one work order of
// the installer jobs, and each stretch of the archive between files one zero fill. The migration
// walks the archive's regions in offset order; the streamed install walks the files sorted by
// their first source block, so that reads of the source archives go forward.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"
#include "Agent/AgentInstaller/Source/Streamed/ArchiveSourceSearch.h"

// The progress share of one work order of `bytes` through a target of that duration factor.
float EstimateDuration(const StreamedArchiveWork& work, uint32_t bytes, float factor, int32_t kind);
InstallerStatus CreateSingleInstallWorkOrder(StreamedArchiveWork& work, const ArchiveFileInfo& info);
InstallerStatus CreateSingleZeroFillWorkOrder(StreamedArchiveWork& work, uint64_t offset, uint64_t size);
// Runs the builder for the current repack target, then waits for the jobs while the controller's
// queues are above their high-water mark.
InstallerStatus RunWorkOrder(WorkOrderBuilder builder, const WorkOrderSources& sources,
                             const WorkOrderDestination& destination, const WorkOrderWork& work);
// Migration: over the layout, the last region never processed.
InstallerStatus CreateLayoutWorkOrders(StreamedArchiveWork& work);
// Streamed install: over the files sorted by first source block; empties workList and fileInfos.
InstallerStatus CreateSortedWorkOrders(StreamedArchiveWork& work);
