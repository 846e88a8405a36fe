// The chunk MD5 lists an archive carries beside each target archive ("<name>-md5.lst"): per file
// key (the file's offset in the target archive) the 16-byte digests that a write puts after the
// file's data. One process-wide store, filled on the installer thread before the write jobs that
// read it are submitted.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

struct MD5ListEntry {
    uint32_t count = 0;
    const uint8_t* digests = nullptr;  // count × 16 bytes; null for an absent key
};

// Empties the store, then reads the list of that name (or its alternative name) from the archive.
// A missing list is ok and leaves the store empty; a short header or body is an error.
InstallerStatus LoadMD5List(uint64_t archive, const std::string& listName);
// The digests of the key, {0, null} when absent.
MD5ListEntry GetMD5List(uint32_t key);
// The byte count of the key's digests; 0 for an absent key or an empty store.
uint32_t GetMD5ListSize(uint32_t key);
void ClearMD5List();
// The other name a list may be stored under, or empty.
std::string GetMD5ListAlternativeName(const std::string& listName);

// The same store under the names the streamed-archive flows use.
namespace InterleavedMD5List {
inline InstallerStatus Load(uint64_t archive, const std::string& listName) {
    return LoadMD5List(archive, listName);
}
inline MD5ListEntry Find(uint32_t offset) {
    return GetMD5List(offset);
}
inline uint32_t GetMD5Bytes(uint32_t offset) {
    return GetMD5ListSize(offset);
}
}  // namespace InterleavedMD5List
