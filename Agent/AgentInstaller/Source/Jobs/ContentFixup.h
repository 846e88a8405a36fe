// The one file whose shipped content the installer replaces as it writes it: the run-once settings
// of the disc installer, which would start a disc check on every launch of an installed product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The content the fix-up recognises and what replaces it.
extern const char kRunOnceInstallerShipped[];
extern const char kRunOnceInstallerReplacement[];

// When the destination (either slash form) is "Cfg/RunOnce-Installer.cfg" and `data` holds exactly
// the 237 shipped bytes (checked by their MD5), replaces data and size and answers true.
bool ApplyContentFixup(const std::string& destination, std::vector<uint8_t>& data, uint64_t& size);
