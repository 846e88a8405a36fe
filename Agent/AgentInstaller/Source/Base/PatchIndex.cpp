#include "Agent/AgentInstaller/Source/Base/PatchIndex.h"

#include <strings.h>

namespace {

std::string Backslashed(std::string name) {
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

}  // namespace

bool PatchIndex::Find(const MD5Bytes& key, PatchIndexEntry* entry) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    if (entry) *entry = found->second;
    return true;
}

void PatchIndex::Insert(const PatchIndexEntry& entry) {
    entries_.insert_or_assign(entry.newMD5, entry);
}

bool PatchIndex::FindByPatch(const std::string& patchName, const MD5Bytes& patchMD5,
                             PatchIndexEntry* entry) const {
    const std::string wanted = Backslashed(patchName);
    const bool anyMD5 = patchMD5 == MD5Bytes{};
    const PatchIndexEntry* found = nullptr;
    for (const auto& [key, candidate] : entries_) {
        if (strcasecmp(Backslashed(candidate.patchName).c_str(), wanted.c_str()) != 0) continue;
        if (!anyMD5 && candidate.patchMD5 != MD5Bytes{} && candidate.patchMD5 != patchMD5) continue;
        if (found) return false;
        found = &candidate;
    }
    if (found && entry) *entry = *found;
    return found != nullptr;
}
