// The work-order builders of transformed files: a patch chain, a whole file carried in a patch, an
// Ogg Vorbis sound turned into a WAV file and a texture cut to its small mip levels. Each opens its
// source, builds the job graph (read, decompress when stored compressed, the transform, compress
// when the target is an archive, write) and submits it. All share the signature of WorkOrderBuilder
// (WorkOrderBuild.h).
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"

// Patch files up to this size are applied in memory; a larger one is streamed as the whole file.
inline constexpr int64_t kLargestInMemoryPatch = 104857600;

// Sources 1 to 7 are the patches (in order), source 0 the old file. Reads the first patch and hands
// it to a set-up job that builds the rest of the chain; a lone patch file above 100 MiB is streamed
// by one copy-patch job. Ok without building anything when no patch source is named.
InstallerStatus CreatePatchWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                     const WorkOrderSources& sources, const WorkOrderDestination& destination,
                                     const WorkOrderWork& work);
// Source 0 is a patch file carrying the whole new file: applied without old data.
InstallerStatus CreateCopyPatchWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                         const WorkOrderSources& sources,
                                         const WorkOrderDestination& destination, const WorkOrderWork& work);
// Source 0 is Ogg Vorbis; the destination gets its WAV image, always compressed in an archive.
InstallerStatus CreateOggWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                   const WorkOrderSources& sources, const WorkOrderDestination& destination,
                                   const WorkOrderWork& work);
// Source 0 is a DDS texture; the destination gets work.fileSize bytes of its smallest mip levels.
InstallerStatus CreateRedMipWorkOrder(uint64_t archive, uint32_t flags, InstallerJobController& controller,
                                      const WorkOrderSources& sources,
                                      const WorkOrderDestination& destination, const WorkOrderWork& work);

// Hands the patch, copy-patch and Ogg builders to the repack operation's converters.
void RegisterTransformWorkOrders();
