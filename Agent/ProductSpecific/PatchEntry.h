// The patch map: one entry per (target path, language) saying which patch data
// applies to which installed file and in which archive that file is found.
// Keys are ordered by extension, then by the whole path, both without regard
// to case; entries with equal keys keep the order they were added in.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

// The patch archive whose list named an entry.
struct OpenedPatchArchive {
    uint64_t handle = 0;
};

struct PatchEntry {
    std::string patchFile;
    const char* container = nullptr;
    char group[5] = {};
    std::string view;
    std::string altSource;
    std::string altTarget;
    std::string source;
    bool located = false;
    bool nonFatal = false;
    bool carryOver = false;
    bool deleteMarker = false;
    bool fromBaseArchive = false;
    bool onDisk = false;
    bool noBackup = false;
    bool inBaseVersion = false;
    bool uninstallSkip = false;
    bool useSource = false;
    uint32_t size = 0;
    const OpenedPatchArchive* patchArchive = nullptr;

    // Takes the group's first four characters; a fifth character that is a separator makes the
    // rest, with a trailing backslash, the entry's view.
    void SetGroup(std::string_view groupText);
    std::string Group() const { return std::string(group, strnlen(group, 4)); }

    static PatchEntry CarryOver(const char* container, uint32_t size, std::string_view groupText);
    static PatchEntry DeleteMarker(std::string_view groupText);
};

// Extension of the last path component first, then the whole path; neither compares case.
struct PatchKeyLess {
    bool operator()(std::string_view a, std::string_view b) const;
};

using PatchMap = std::multimap<std::string, PatchEntry, PatchKeyLess>;
