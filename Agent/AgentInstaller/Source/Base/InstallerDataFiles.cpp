/*
 * Finds the installer's data files by trying a fixed order of folders. The folders are either set
 * explicitly or worked out anew at each request, so a temporary folder made later is noticed. A
 * spelling difference on disk goes to the install log and leaves the result unchanged.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"

#include <limits.h>
#include <stdlib.h>

#include <mutex>
#include <optional>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerBundle.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "System/File/File.h"

namespace {
std::mutex g_foldersLock;
// Without a value, the folders come from the running program.
std::optional<InstallerDataFolders> g_folders;

bool FileAt(const std::string& path) {
    return Vexmoor::File::Exists(path.c_str()) == 1;
}

// The data names a file as its author spelled it; the disk may spell its end otherwise (a link, or
// a copy from a disk that ignores letter case). Worth a line in the install log, not a failure.
void CheckNameCase(const std::string& requested, const std::string& found) {
    char resolved[PATH_MAX];
    // realpath gives the absolute path with links followed; when it fails, the comparison is
    // dropped and the file still counts as found.
    if (!::realpath(found.c_str(), resolved)) return;
    const std::string actual = resolved;
    const std::string wanted = InstallerUtil::ToPosixPath(requested);
    // A requested name longer than the real path has no tail to compare, and the unsigned
    // subtraction below would wrap round.
    if (wanted.empty() || actual.size() < wanted.size()) return;
    // Only as much of the end as was requested is compared: "Pages/a.html" found as
    // "/app/pages/a.html" is noted, but the spelling of "/app" is not looked at.
    const std::string end = actual.substr(actual.size() - wanted.size());
    if (end == wanted) return;
    GetInstallLog().LogStatus(InstallerStatus::Warning(InstallerUtil::FormatLocalized(
        "A problem with filename case has been detected. The data references a file named \"%s\", but the "
        "actual filename is \"%s\".",
        requested, InstallerUtil::ToInstallerPath(end))));
}
}  // namespace

InstallerDataFolders GetInstallerDataFolders() {
    {
        std::lock_guard<std::mutex> guard(g_foldersLock);
        if (g_folders) return *g_folders;
    }
    // Worked out after the lock is released, so no other module is called while it is held.
    InstallerDataFolders folders;
    folders.applicationFolder = GetApplicationFolder();
    folders.language = GetBundleLanguageName();
    folders.temporaryFolder = MadeInstallerTemporaryDataFolder();
    return folders;
}

void SetInstallerDataFolders(const InstallerDataFolders& folders) {
    std::lock_guard<std::mutex> guard(g_foldersLock);
    g_folders = folders;
}

void ResetInstallerDataFolders() {
    std::lock_guard<std::mutex> guard(g_foldersLock);
    g_folders.reset();
}

std::string LocateInstallerDataFile(const char* name, const InstallerStatus& status, bool searchTemporary) {
    const std::string file = name ? name : "";
    const InstallerDataFolders folders = GetInstallerDataFolders();
    auto inFolder = [&](const std::string& folder) -> std::optional<std::string> {
        if (folder.empty()) return std::nullopt;
        // The language subfolder comes first, so a translated file wins over a common one. The
        // joining relies on the folder's trailing separator: "/app/" and "English" give
        // "/app/English/t.html".
        for (const std::string& candidate : {folder + folders.language + "/" + file, folder + file}) {
            const std::string posix = InstallerUtil::ToPosixPath(candidate);
            if (FileAt(posix)) {
                CheckNameCase(file, posix);
                return posix;
            }
        }
        return std::nullopt;
    };
    if (auto found = inFolder(folders.applicationFolder)) return *found;
    // Stands between the two searches on purpose: an error still allows the application folder's
    // file but ends the search there with an empty text.
    if (status.Severity() >= kSeverityError) return {};
    if (searchTemporary)
        if (auto found = inFolder(folders.temporaryFolder)) return *found;
    return file;
}
