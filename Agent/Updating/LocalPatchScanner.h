// Patch archives placed in a folder (a product's "Updates" folder, or the
// folder the installer starts from): recognised by their names, and the one to
// apply next for an installed build chosen among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Agent {

class LocalPatchScanner {
public:
    struct Entry {
        int32_t fromBuild = 0;  // 0: a full archive
        int32_t toBuild = 0;    // 0 when the name has one number only
        std::string path;
    };

    // Nothing is listed until FindBest.
    LocalPatchScanner(std::string folder, int32_t baseBuild);

    // The full archive that reaches furthest beyond the base build, else the first patch that
    // starts at the base build; empty when neither is there (or the folder is missing).
    std::string FindBest();

    // Replaces "{CPU}", "{PLATFORM}", "{EXT}" and "{OS}" in place.
    static void ExpandPlaceholders(std::string& text);

    // The archives found, in listing order (after FindBest).
    const std::vector<Entry>& GetEntries() const { return entries_; }

private:
    void List();

    std::vector<Entry> entries_;
    bool scanned_ = false;
    std::string folder_;
    int32_t baseBuild_ = 0;
};

}  // namespace Agent
