// The installer's fix-up of one known faulty settings file: a "Cfg/RunOnce-Installer.cfg" that
// an earlier build wrote with an empty locale and a cut-off line is written as the correct text.
#pragma once

#include <cstdint>

namespace Agent {

// Called for every file's data before the installer writes it. When the path (back slashes read
// as slashes, any case) is "Cfg/RunOnce-Installer.cfg", the size is 237 and the data is the known
// faulty content (by its MD5 digest), *data and *size are replaced by the built-in 195-byte text
// and the answer is true; otherwise nothing changes.
bool FixRunOnceInstallerData(const char* path, const uint8_t** data, uint64_t* size);

}  // namespace Agent
