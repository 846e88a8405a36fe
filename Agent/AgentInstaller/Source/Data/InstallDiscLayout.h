// The folder layout of the installer data, a copy of an install disc: a tree
// "InstallCD\ALL" for every product and "InstallCD\<product code>" for one,
// each with global and per-locale "Unpack" folders. LocateInstallCDFile finds
// an installer file in that layout; the unpack table remembers which unpack
// folder each file came from, so that extracted files land flat below the
// temporary data folder and their archive names can be rebuilt.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The archive paths tried for `name` below `tree`, in order (the product definitions' "patchLocale"
// first, then the locale code's, the locale base's and the global unpack folders, the tree itself).
std::vector<std::string> InstallCDCandidates(const std::string& name, const std::string& tree);
// The first candidate present in the archive (0: any open archive); empty when none is.
std::string FindInstallCDPath(uint64_t archive, const char* name, const std::string& tree);
// "InstallCD\ALL" first, then the product's tree ("InstallCD\{ProductCode}", or "InstallCD").
std::string LocateInstallCDFile(uint64_t archive, const char* name);
namespace InstallerUtil {
// The engine's name for LocateInstallCDFile.
inline std::string FindInstallerArchiveFile(uint64_t archive, const char* name) {
    return LocateInstallCDFile(archive, name);
}
}  // namespace InstallerUtil
// The product's own tree: "InstallCD\<product code>" when the symbols define "ProductCode", else "InstallCD".
std::string GetProductInstallCDTree();

class UnpackTable {
public:
    // Fills the table from the installer data archive of that kind; unchanged when it cannot be opened.
    void Build(int kind);
    // Registers a folder (install-script form, ending in a backslash) and the names listed in it,
    // relative to it; a name registered again maps to the later folder.
    void Register(const std::string& prefix, const std::vector<std::string>& names);
    // True and the name with its registered folder in front; false when it is not registered.
    bool InsertPrefix(std::string& name);
    const std::vector<std::string>& Prefixes() const { return prefixes_; }
    void Clear();

private:
    void CollectTree(uint64_t archive, const std::string& tree);
    std::vector<std::string> prefixes_;
    std::map<std::string, size_t> names_;
    std::mutex lock_;
};

// The process's table, built on first use from the preload archive (kind 1).
UnpackTable& GetUnpackTable();
// Forgets the table so that the next use builds it again (the engine's shutdown, tests).
void ResetUnpackTable();
