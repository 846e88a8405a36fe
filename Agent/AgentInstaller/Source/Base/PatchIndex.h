// The patch index: for each file of a new build (keyed by its MD5), how it is
// made from a base file and a patch file. Filled from the patch archives'
// lists while a script is read; searched when new archives are built.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

using MD5Bytes = std::array<uint8_t, 16>;

struct PatchIndexEntry {
    PatchIndexEntry() = default;
    PatchIndexEntry(const MD5Bytes& newMD5, const MD5Bytes& baseMD5, std::string baseName,
                    const MD5Bytes& patchMD5, std::string patchName)
        : newMD5(newMD5),
          baseMD5(baseMD5),
          patchMD5(patchMD5),
          baseName(std::move(baseName)),
          patchName(std::move(patchName)) {}

    MD5Bytes newMD5{};
    MD5Bytes baseMD5{};   // all zero when the patch file carries the whole new file
    MD5Bytes patchMD5{};  // all zero when the producer gave none
    std::string baseName;
    std::string patchName;
};

class PatchIndex {
public:
    // False when no entry has the key; otherwise copies it out.
    bool Find(const MD5Bytes& key, PatchIndexEntry* entry) const;
    // The one entry made with the patch file of that name (either separator, any case) and, unless
    // it is all zero, that MD5; false when none or several are.
    bool FindByPatch(const std::string& patchName, const MD5Bytes& patchMD5, PatchIndexEntry* entry) const;
    // Stores a copy under its new MD5, replacing an entry of the same key.
    void Insert(const PatchIndexEntry& entry);
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }

private:
    // std::array compares byte by byte as unsigned values, first byte most significant.
    std::map<MD5Bytes, PatchIndexEntry> entries_;
};
