#include "Agent/AgentInstaller/Source/Data/InstallDiscLayout.h"

#include <memory>

#include "Agent/AgentInstaller/Source/Base/InstallerBundle.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"
#include "Packages/Pakvane/SFile.h"

namespace {

std::string LocaleBase(const std::string& tree) {
    InstallerProductDefs& defs = GetInstallerProductDefs();
    return defs.Contains("LocCode") ? defs.Expand(tree + "\\{LocCode}") : tree;
}

bool InArchive(uint64_t archive, const std::string& path) {
    using namespace Vexmoor::Pakvane;
    const int found = SFileHasFile(archive, path.c_str(), 0, nullptr);
    return found == kFoundInArchive || found == kFoundInDirectory || found == kFoundOnDisk;
}

// The names below a folder of the archive, relative to it.
std::vector<std::string> ListFolder(uint64_t archive, const std::string& folder) {
    std::vector<std::string> names;
    PKVEnumerator walk;
    if (walk.Open(archive, folder.c_str(), 3).IsFailure()) return names;
    for (;;) {
        std::string name;
        if (walk.Enumerate(name).IsFailure() || name.empty()) break;
        names.push_back(name);
    }
    return names;
}

std::mutex g_tableLock;
std::unique_ptr<UnpackTable> g_table;

}  // namespace

std::vector<std::string> InstallCDCandidates(const std::string& name, const std::string& tree) {
    std::vector<std::string> list;
    InstallerProductDefs& defs = GetInstallerProductDefs();
    if (defs.Contains("patchLocale"))
        list.push_back(defs.Expand("{patchLocale}\\InstallCD\\Unpack\\" + name));
    const std::string base = LocaleBase(tree);
    const std::string language = GetBundleLanguageName();
    const std::string global = tree + "\\Global";
    list.push_back(GetBundlePreferredLocale() + "\\" + base + "\\Unpack\\" + name);
    list.push_back(base + "\\Unpack\\" + language + "\\" + name);
    list.push_back(base + "\\Unpack\\" + name);
    list.push_back(global + "\\Unpack\\" + language + "\\" + name);
    list.push_back(global + "\\Unpack\\" + name);
    list.push_back(tree + "\\" + name);
    return list;
}

std::string FindInstallCDPath(uint64_t archive, const char* name, const std::string& tree) {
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

void UnpackTable::Register(const std::string& prefix, const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(lock_);
    prefixes_.push_back(prefix);
    for (const std::string& name : names) names_[name] = prefixes_.size() - 1;
}

bool UnpackTable::InsertPrefix(std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = names_.find(name);
    if (it == names_.end()) return false;
    name = prefixes_[it->second] + name;
    return true;
}

void UnpackTable::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    prefixes_.clear();
    names_.clear();
}

void UnpackTable::CollectTree(uint64_t archive, const std::string& tree) {
    const std::string language = GetBundleLanguageName();
    // The global group: the first folder that lists anything.
    const std::string global = tree + "\\Global";
    for (const std::string& folder :
         {global + "\\Unpack\\" + language + "\\", global + "\\Unpack\\", tree + "\\"}) {
        const std::vector<std::string> names = ListFolder(archive, folder);
        if (names.empty()) continue;
        Register(folder, names);
        break;
    }
    // The locale group.
    const std::string base = LocaleBase(tree);
    const std::string own = base + "\\Unpack\\" + language + "\\";
    if (std::vector<std::string> names = ListFolder(archive, own); !names.empty()) {
        Register(own, names);
        return;
    }
    for (const std::string& folder : {base + "\\Unpack\\", base + "\\EULA\\"})
        if (std::vector<std::string> names = ListFolder(archive, folder); !names.empty())
            Register(folder, names);
}

void UnpackTable::Build(int kind) {
    PKVArchive archive;
    if (OpenInstallerDataArchive(archive, kind, 0).Severity() >= kSeverityError) return;
    CollectTree(archive.GetArchive(), "InstallCD\\ALL");
    CollectTree(archive.GetArchive(), GetProductInstallCDTree());
}

UnpackTable& GetUnpackTable() {
    std::lock_guard<std::mutex> guard(g_tableLock);
    if (!g_table) {
        g_table = std::make_unique<UnpackTable>();
        g_table->Build(1);
    }
    return *g_table;
}

void ResetUnpackTable() {
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_table.reset();
}
