// Patch records of patch archives: a record plus the old file's bytes make
// the new file's bytes. A record is a patch of the patch library (dispatched
// on its transform type) or, when it is none, the new content itself.
#pragma once

#include <cstdint>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

namespace OrvlUpdate {

// Fills output with the new file made from the record and the source (null
// with length 0 when the record needs none); name appears in messages.
// Failures are severity 3 with code 108.
InstallerStatus PTCApply(const char* name, const uint8_t* source, uint32_t sourceLength,
                         const uint8_t* record, uint32_t recordLength, std::vector<uint8_t>& output);

}  // namespace OrvlUpdate

// False when the record is not a patch or carries its own data ("COPY",
// "CPOG"): the old file need not be read.
bool PTCRecordNeedsSource(const uint8_t* record, uint32_t recordLength);
