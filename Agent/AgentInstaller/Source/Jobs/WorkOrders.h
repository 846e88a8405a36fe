// The work-order builders of plain files: each opens the file's source, builds the job graph that
// produces it in the target (read, decompress when stored compressed, compress when the target is an
// archive, write; or the stored bytes copied unchanged) and submits it. All share the signature of
// WorkOrderBuilder (WorkOrderBuild.h).
#pragma once

#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"

// Read, decompress when stored compressed, compress when the target is an archive, write.
InstallerStatus CreatePassThroughWorkOrder(uint64_t archive, uint32_t flags,
                                           InstallerJobController& controller,
                                           const WorkOrderSources& sources,
                                           const WorkOrderDestination& destination,
                                           const WorkOrderWork& work);
// The same with the read on the write pool.
InstallerStatus CreateMigrationPassThroughWorkOrder(uint64_t archive, uint32_t flags,
                                                    InstallerJobController& controller,
                                                    const WorkOrderSources& sources,
                                                    const WorkOrderDestination& destination,
                                                    const WorkOrderWork& work);
// The stored bytes and block entry copied unchanged into an archive of the same sector size;
// otherwise the pass-through.
InstallerStatus CreateFastCopyWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                        const WorkOrderSources& sources,
                                        const WorkOrderDestination& destination, const WorkOrderWork& work);
// The fast copy with the read on the write pool; small ".version" files and one known file are
// always recompressed.
InstallerStatus CreateMigrationFastCopyWorkOrder(uint64_t archive, uint32_t flags,
                                                 InstallerJobController& controller,
                                                 const WorkOrderSources& sources,
                                                 const WorkOrderDestination& destination,
                                                 const WorkOrderWork& work);
// destination.storedSize zero bytes at work.offset: one zero-write job, enqueued directly.
InstallerStatus CreateZeroFillWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                        const WorkOrderSources& sources,
                                        const WorkOrderDestination& destination, const WorkOrderWork& work);
