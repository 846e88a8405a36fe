// What the journal changed: the collections for the install log and the
// uninstall data, and the two diagnostic dumps.
#include <cstdio>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::FormatString;

namespace {

const char* UninstallTypeName(int32_t type) {
    switch (type) {
        case UninstallInfo::kNormal:
            return "";
        case UninstallInfo::kSkip:
            return "skipUninstall";
        case UninstallInfo::kDefer:
            return "deferUninstall";
        case UninstallInfo::kRecursive:
            return "recursiveUninstall";
        case UninstallInfo::kForceRecursive:
            return "recursiveForceUninstall";
        default:
            return "???";
    }
}

bool In(int32_t state, std::initializer_list<int32_t> states) {
    for (int32_t s : states)
        if (s == state) return true;
    return false;
}

}  // namespace

// Nets all passes of an object into one outcome: a creation counts +1, a removal -1, a replacement
// both. A file removed in pass 1 and created again in pass 2 goes to -1, then back to 0, and with
// Files as the last target it lands in replacedFiles. A file created in pass 1 and removed in pass
// 2 also ends at 0, but with no target left, so it is reported nowhere. The collections are added
// to and not cleared, so callers hand in empty ones.
void ConflictManager::CollectChanges(ChangeMap& addedFiles, ChangeMap& replacedFiles, ChangeSet& removedFiles,
                                     ChangeMap& addedFolders, ChangeMap& replacedFolders,
                                     ChangeSet& removedFolders) const {
    enum class Target { None, Files, Folders };
    for (const auto& [key, object] : objects_) {
        int32_t fileBalance = 0, folderBalance = 0, declaredCount = 0;
        Target last = Target::None;
        for (const PassEntry& entry : object.passes) {
            const int32_t s = entry.state;
            if (In(s, {fileWillBeCreated, fileWillBeReplacedByFile, folderWillBeReplacedByFile})) {
                ++fileBalance;
                last = Target::Files;
            }
            // Deliberately no else: fileWillBeReplacedByFile stands in both lists and must net to
            // zero. folderWillBeReplacedByFile gains a file above and loses a folder below, so
            // that key goes to both addedFiles and removedFolders.
            if (In(s, {fileWillBeRemoved, fileWillBeReplacedByFile, fileWillBeReplacedByFolder}))
                --fileBalance;
            if (In(s, {fileWillBeReplacedByFolder, folderWillBeCreated})) {
                ++folderBalance;
                last = Target::Folders;
            }
            if (In(s, {folderWillBeRemoved, folderWillBeReplacedByFile})) --folderBalance;
            // A declared folder that is simply there moves no balance. Counting it lets it into
            // addedFolders all the same, together with its uninstall settings.
            if (s == folderIsHere && object.declared) ++declaredCount;
            // Forgets the earlier target; otherwise an object created and later removed would pass
            // for a replaced one.
            if (In(s, {fileWillBeRemoved, folderWillBeRemoved})) last = Target::None;
        }
        // A balance outside -1 to 1 is only reported on stderr. The object is still sorted by the
        // sign of its balances below.
        if (fileBalance < -1 || fileBalance > 1)
            std::fprintf(stderr, "Unbalanced file count %d. path=%s\n", fileBalance, key.c_str());
        if (folderBalance < -1 || folderBalance > 1)
            std::fprintf(stderr, "Unbalanced folder count %d. path=%s\n", folderBalance, key.c_str());
        if (fileBalance + folderBalance < -1 || fileBalance + folderBalance > 1)
            std::fprintf(stderr, "Unbalanced object count %d+%d. path=%s\n", fileBalance, folderBalance,
                         key.c_str());
        // The settings of the object's last journaled pass win over earlier ones. back() needs at
        // least one entry in passes.
        const UninstallInfo& uninstall = object.passes.back().uninstall;
        if (fileBalance < 0) removedFiles.insert(key);
        if (fileBalance > 0) addedFiles[key] = uninstall;
        if (folderBalance < 0) removedFolders.insert(key);
        if (folderBalance > 0 || (folderBalance == 0 && declaredCount > 0)) addedFolders[key] = uninstall;
        if (fileBalance == 0 && folderBalance == 0) {
            if (last == Target::Files) replacedFiles[key] = uninstall;
            if (last == Target::Folders) replacedFolders[key] = uninstall;
        }
    }
}

// Added and replaced objects share one message, so the install log does not tell them apart;
// ChangeListText does.
void ConflictManager::ReportChanges() const {
    ChangeMap addedFiles, replacedFiles, addedFolders, replacedFolders;
    ChangeSet removedFiles, removedFolders;
    CollectChanges(addedFiles, replacedFiles, removedFiles, addedFolders, replacedFolders, removedFolders);
    auto write = [&](const char* format, const std::string& key) {
        environment_.writeLog(FormatLocalized(format, InstallerUtil::ToPosixPath(key)));
    };
    for (const auto& [key, u] : addedFolders) write("{InstalledFolder%s}", key);
    for (const auto& [key, u] : replacedFolders) write("{InstalledFolder%s}", key);
    for (const auto& [key, u] : addedFiles) write("{InstalledFile%s}", key);
    for (const auto& [key, u] : replacedFiles) write("{InstalledFile%s}", key);
    for (const std::string& key : removedFiles) write("{DeletedFile%s}", key);
    for (const std::string& key : removedFolders) write("{DeletedFolder%s}", key);
}

// Keys stay in the journal's backslash form here, while ReportChanges turns them into disk paths.
std::string ConflictManager::ChangeListText() const {
    ChangeMap addedFiles, replacedFiles, addedFolders, replacedFolders;
    ChangeSet removedFiles, removedFolders;
    CollectChanges(addedFiles, replacedFiles, removedFiles, addedFolders, replacedFolders, removedFolders);
    std::string text = "\n\nConflict Manager change list:\n";
    for (const auto& [key, u] : addedFolders) text += FormatString("Added folder   : %s \n", key.c_str());
    for (const auto& [key, u] : replacedFolders) text += FormatString("Replaced folder: %s \n", key.c_str());
    for (const auto& [key, u] : addedFiles) text += FormatString("Added file     : %s \n", key.c_str());
    for (const auto& [key, u] : replacedFiles) text += FormatString("Replaced file  : %s \n", key.c_str());
    for (const std::string& key : removedFiles) text += FormatString("Removed file   : %s \n", key.c_str());
    for (const std::string& key : removedFolders) text += FormatString("Removed folder : %s \n", key.c_str());
    return text;
}

// Pass 0 is the state found before any operation. The ConflictJournal tests compare these lines
// after collapsing blanks, so a change of wording or field order has to be made there too.
std::string ConflictManager::KnownObjectsText() const {
    std::string text = "\n\nConflict Manager known objects:\n";
    const int32_t last = GetLastPass();
    for (int32_t pass = 0; pass <= last; ++pass) {
        text += FormatString("\n  ==== PASS %d ====\n", pass);
        for (const auto& [key, object] : objects_) {
            // An object's entries may end before the journal's last pass; without this check the
            // index below would run past them.
            if (int32_t(object.passes.size()) <= pass) continue;
            const PassEntry& entry = object.passes[size_t(pass)];
            // The read-only and optional flags belong to the object and repeat in each of its
            // passes, while the letters, the state and the uninstall type are those of the pass.
            text +=
                FormatString("%-120s : %c%c %s %s %s %s (working path = %s)\n", key.c_str(),
                             entry.removed ? 'R' : '.', entry.created ? 'C' : '.', StateName(entry.state),
                             object.readOnly ? "read-only" : "", object.optional ? "optional" : "",
                             UninstallTypeName(entry.uninstall.type), GetPathInPass(pass, &object).c_str());
        }
    }
    return text;
}

void ConflictManager::DumpChangeList() const {
    // The text goes through fputs and not as a printf format, because a path may contain a percent
    // sign.
    std::fputs(ChangeListText().c_str(), stderr);
}

void ConflictManager::DumpKnownObjects() const {
    std::fputs(KnownObjectsText().c_str(), stderr);
}
