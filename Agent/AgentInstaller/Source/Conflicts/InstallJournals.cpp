/*
 * Maps each product folder to one record file in the journal folder and puts right the runs whose
 * records are still there. The journal folder is shared process state behind a mutex, and while it
 * is empty the rest does nothing and reports success. PrepareInstallJournal works on the record of
 * one product before a run, while RecoverInstallJournals goes through all the records in the
 * folder.
 */
#include "Agent/AgentInstaller/Source/Conflicts/InstallJournals.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictJournalFile.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"

namespace {

std::mutex g_lock;

std::string& Folder() {
    static std::string folder;
    return folder;
}

// The folder's name without trailing separators, so that "a/b/" and "a/b" share one record.
std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

void SetInstallJournalFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_lock);
    // An empty folder stays empty, since turning it into "/" would switch journals on at the root.
    Folder() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string GetInstallJournalFolder() {
    std::lock_guard<std::mutex> lock(g_lock);
    return Folder();
}

std::string InstallJournalPathFor(const std::string& productFolder) {
    // Read through the getter, not under g_lock here: the getter takes that lock itself and
    // std::mutex is not recursive.
    const std::string folder = GetInstallJournalFolder();
    if (folder.empty() || productFolder.empty()) return {};
    // A stable name from the folder's path (64-bit FNV-1a): the same folder, the same record file.
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : Trimmed(productFolder)) hash = (hash ^ c) * 1099511628211ull;
    // 16 hex digits, ".journal" and the terminator take 25 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.journal", static_cast<unsigned long long>(hash));
    return folder + name;
}

bool RecoverInstallJournals(std::vector<InstallerStatus>& statuses) {
    namespace fs = std::filesystem;
    const std::string folder = GetInstallJournalFolder();
    if (folder.empty()) return true;
    std::error_code error;
    std::vector<std::string> records;
    // The paths are gathered before the first recovery, so changes to the folder during recovery
    // cannot disturb the walk. A folder that cannot be listed counts as holding no records.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".journal") records.push_back(it->path().string());
    bool ok = true;
    for (const std::string& record : records) {
        std::vector<std::string> problems;
        const bool done = ConflictJournalFile::Recover(record, &problems);
        InstallerDebugLog("Put right the unfinished install recorded in %s%s.", record.c_str(),
                          done ? "" : " (not everything)");
        for (const std::string& problem : problems) {
            InstallerDebugLog("Couldn't put \"%s\" right after an unfinished install.", problem.c_str());
            statuses.push_back(
                InstallerStatus::Error("Couldn't put \"" + problem +
                                       "\" right after an unfinished install. (RecoverInstallJournals)"));
        }
        // One failure makes the result false, but the remaining records still get their turn.
        ok = ok && done;
    }
    return ok;
}

bool PrepareInstallJournal(const std::string& productFolder, std::vector<InstallerStatus>& statuses) {
    const std::string record = InstallJournalPathFor(productFolder);
    if (record.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(GetInstallJournalFolder(), error);
    ConflictManager& journal = GetConflictManager();
    // The record is named first, so that the recovery below deals with this product's run.
    journal.SetJournalFile(record);
    return journal.RecoverUnfinishedRun(statuses);
}
