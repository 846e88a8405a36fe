/*
 * Finds the installer's loose data files through one set of folders shared by the process. The set
 * is filled with defaults on first use unless it was replaced before, and a lookup works on its
 * own copy, so the lock isn't held during the disk checks.
 */
#include "Agent/AgentInstaller/Source/InstallerDataFiles.h"

#include <mutex>
#include <optional>

#include "Agent/AgentInstaller/Source/InstallerUtil.h"
#include "System/File/File.h"

namespace {
std::mutex g_foldersLock;
std::optional<InstallerDataFolders> g_folders;

bool FileAt(const std::string& path) {
    return Vexmoor::File::Exists(path.c_str()) == 1;
}
}  // namespace

InstallerDataFolders GetInstallerDataFolders() {
    std::lock_guard<std::mutex> guard(g_foldersLock);
    if (!g_folders) {
        InstallerDataFolders folders;
        char app[1024] = {};
        // If the program's folder can't be found, the application folder stays empty and lookups
        // pass over it.
        if (Vexmoor::File::GetAppFolder(app, sizeof app)) folders.applicationFolder = app;
        folders.language = "English";
        g_folders = folders;
    }
    return *g_folders;
}

void SetInstallerDataFolders(const InstallerDataFolders& folders) {
    std::lock_guard<std::mutex> guard(g_foldersLock);
    g_folders = folders;
}

std::string LocateInstallerDataFile(const char* name, const InstallerStatus& status, bool searchTemporary) {
    const std::string file = name ? name : "";
    const InstallerDataFolders folders = GetInstallerDataFolders();
    auto inFolder = [&](const std::string& folder) -> std::optional<std::string> {
        // An empty folder would turn the candidates into paths relative to the working directory.
        if (folder.empty()) return std::nullopt;
        for (const std::string& candidate : {folder + folders.language + "/" + file, folder + file}) {
            const std::string posix = InstallerUtil::ToPosixPath(candidate);
            if (FileAt(posix)) return posix;
        }
        return std::nullopt;
    };
    if (auto found = inFolder(folders.applicationFolder)) return *found;
    // Checked only after the application folder, so a file there is found even with an error
    // status.
    if (status.Severity() >= kSeverityError) return {};
    if (searchTemporary)
        if (auto found = inFolder(folders.temporaryFolder)) return *found;
    return file;
}
