// The key that patch archives' signatures are checked against, one per process (its text form
// and the built-in key are in Shared/ArchiveKey). The Agent sets it at start from its local
// setting; until then, and in programs that never set it, the built-in key holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Shared/ArchiveKey/ArchiveKey.h"

// The process's key text.
std::string GetPatchArchiveKey();
// Replaces the process's key; an empty text restores the built-in key. A text that is not a key
// leaves the key as it was and gives false.
bool SetPatchArchiveKey(std::string_view text);

// True when the open archive's signature verifies against the process's key.
bool VerifyPatchArchiveSignature(uint64_t archive);
