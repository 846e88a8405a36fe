// The patch list of a patch archive, "installerpatch.lst": one line per file
// of the new build, "newMD5;baseMD5;baseName;patchMD5;patchName", read into
// the installer's patch index.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/PatchIndex.h"

// Reads the list of the open archive into the index; lines shorter than two characters are skipped,
// a missing field is empty and an MD5 field shorter than two characters gives zero bytes.
InstallerStatus LoadInstallerPatchList(PatchIndex& index, uint64_t archive);
// The same over list bytes already in memory.
void ReadInstallerPatchList(PatchIndex& index, const void* bytes, uint32_t size);
