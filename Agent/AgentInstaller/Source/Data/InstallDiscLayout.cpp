/*
 * Turns a bare installer file name into the archive path where it is stored, by trying a fixed
 * list of folders from most to least specific. The list is built from the product definitions, the
 * bundle's language and preferred locale, and a tree name. LocateInstallCDFile runs the whole list
 * for the tree shared by all products before it tries the product's own tree, so a shared file
 * hides a product's file of the same name.
 */
#include "Agent/AgentInstaller/Source/Data/InstallDiscLayout.h"

#include "Agent/AgentInstaller/Source/Base/InstallerBundle.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Packages/Pakvane/SFile.h"

namespace {

bool InArchive(uint64_t archive, const std::string& path) {
    using namespace Vexmoor::Pakvane;
    const int found = SFileHasFile(archive, path.c_str(), 0, nullptr);
    return found == kFoundInArchive || found == kFoundInDirectory || found == kFoundOnDisk;
}

}  // namespace

std::string InstallCDLocaleBase(const std::string& tree) {
    InstallerProductDefs& defs = GetInstallerProductDefs();
    return defs.Contains("LocCode") ? defs.Expand(tree + "\\{LocCode}") : tree;
}

std::vector<std::string> InstallCDCandidates(const std::string& name, const std::string& tree) {
    std::vector<std::string> list;
    InstallerProductDefs& defs = GetInstallerProductDefs();
    if (defs.Contains("patchLocale"))
        list.push_back(defs.Expand("{patchLocale}\\InstallCD\\Unpack\\" + name));
    const std::string base = InstallCDLocaleBase(tree);
    const std::string language = GetBundleLanguageName();
    const std::string global = tree + "\\Global";
    // Here the preferred locale goes in front of the whole tree path, as in
    // "deDE\InstallCD\ALL\Unpack\f.xml" without a locale code.
    list.push_back(GetBundlePreferredLocale() + "\\" + base + "\\Unpack\\" + name);
    list.push_back(base + "\\Unpack\\" + language + "\\" + name);
    list.push_back(base + "\\Unpack\\" + name);
    list.push_back(global + "\\Unpack\\" + language + "\\" + name);
    list.push_back(global + "\\Unpack\\" + name);
    list.push_back(tree + "\\" + name);
    return list;
}

std::string FindInstallCDPath(uint64_t archive, const char* name, const std::string& tree) {
    // A null name is searched as an empty one, because a std::string cannot be built from null.
    for (const std::string& candidate : InstallCDCandidates(name ? name : "", tree))
        if (InArchive(archive, candidate)) return candidate;
    return {};
}

std::string GetProductInstallCDTree() {
    Symbols& symbols = GetSymbols();
    return symbols.Contains("ProductCode") ? symbols.Expand("InstallCD\\{ProductCode}") : "InstallCD";
}

std::string LocateInstallCDFile(uint64_t archive, const char* name) {
    const std::string found = FindInstallCDPath(archive, name, "InstallCD\\ALL");
    if (!found.empty()) return found;
    return FindInstallCDPath(archive, name, GetProductInstallCDTree());
}
