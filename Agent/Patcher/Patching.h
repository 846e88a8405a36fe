// The patcher's archives and jobs: archive access with views and piece ranges (ArchiveHelper),
// the product's patch archive set in override order (PatchArchiveSet), where each result goes
// (CacheResolver, LooseFileResolver) and the patch, Ogg, extract and delete jobs (PatcherJobs).
#pragma once

#include "Agent/Patcher/ArchiveHelper.h"
#include "Agent/Patcher/ArchiveNamePattern.h"
#include "Agent/Patcher/CacheResolver.h"
#include "Agent/Patcher/Catalog.h"
#include "Agent/Patcher/LoosePaths.h"
#include "Agent/Patcher/PatchArchiveSet.h"
#include "Agent/Patcher/Patcher.h"
#include "Agent/Patcher/PatcherJobs.h"
