// The folder layout of the installer data, a copy of an install disc: a tree
// "InstallCD\ALL" for every product and "InstallCD\<product code>" for one,
// each with global and per-locale "Unpack" folders. LocateInstallCDFile finds
// an installer file in that layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The tree of the locale: "<tree>\<LocCode>" when the product definitions name a locale code.
std::string InstallCDLocaleBase(const std::string& tree);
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
