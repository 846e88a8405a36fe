#include "Agent/AgentInstaller/Source/Base/PatchIndex.h"

bool PatchIndex::Find(const MD5Bytes& key, PatchIndexEntry* entry) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    if (entry) *entry = found->second;
    return true;
}

void PatchIndex::Insert(const PatchIndexEntry& entry) {
    entries_.insert_or_assign(entry.newMD5, entry);
}
