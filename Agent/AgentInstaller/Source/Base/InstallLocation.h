// Questions about the machine and an installed product rather than about
// texts: where products are installed, whether a volume has room, whether a
// path lies in a system folder, which locale and data generation an installed
// copy has, and the sweep of working files after an install. Paths come back
// in install-script form (backslashes) unless stated.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

namespace InstallerUtil {

// ---- Paths ----
// The text up to and including the last separator, install-script form; empty without one.
std::string GetDirectoryPart(const std::string& path);
// The longest leading part (slash form) that is an existing folder, with its
// trailing separator; else the path's root part.
std::string FindExistingFolder(const std::string& path);
// Inside the folder (case ignored); strict: not the folder itself.
bool IsPathInside(const std::string& path, std::string folder, bool strict);
bool IsSystemPath(const std::string& path);
// The extension (after the last dot of the last component) replaced when it equals `from` (case ignored).
void ReplaceExtension(std::string& path, const std::string& from, const std::string& to);
// Cuts the path at the game's application bundle ("Dravoth Realms.app").
void TrimAtGameBundle(std::string& path);

// ---- Volumes and folders ----
// Ok when the volume of the path's deepest existing folder has `needed` bytes free;
// else code 105 with the missing bytes as detail, the template filled with the
// product name and the free and needed sizes.
InstallerStatus CheckDiskSpace(const std::string& path, const std::string& product, const char* templateText,
                               uint64_t needed);
// A scratch folder can be made (and is removed again) in the folder.
bool CanCreateFolderIn(const std::string& folder);
// Where products go by default: "MacOS_BaseInstallLocation" of the symbols,
// "\Applications\", "\", else the home folder. Fixed for the process.
std::string GetBaseInstallLocation();
// The base location with "{AppendToInstallLocation}" appended.
std::string GetDefaultInstallLocation();

// ---- Registry ----
// Key before the last separator, value name after it; the whole text as key when
// the separator is first, last or missing.
std::pair<std::string, std::string> SplitRegistryPath(const std::string& path);
// A path kept in the registry emulation (alias data or a text naming something
// that exists); folders get a trailing backslash; an "InstallPath" naming an
// application bundle gives the bundle's folder.
std::string ReadRegistryValuePath(const std::string& key, const std::string& value, uint32_t rootFlags);
std::string ReadRegistryPath(const std::string& path, uint32_t rootFlags);
// The path under the machine's root ("Local Machine"), else under the user's ("Current User").
std::string ReadRegistryPathAnyRoot(const std::string& path);

// ---- The user's folders ----
// The user's application-support or documents folder, created when missing, in slash form with a
// trailing backslash; empty when the system does not know it.
std::string GetApplicationSupportFolder();
std::string GetDocumentsFolder();
// The region code ("enUS") that "DRV.ini" of the installed archive gives by its "Language" and
// "Country" lines; `region` receives the four letters and a terminating zero.
InstallerStatus ReadInstalledRegion(const std::string& archivePath, char region[5]);

// ---- Installed copies (answers cached per folder until ClearLocationCaches) ----
// "<folder>/Data/<locale>/locale-<locale>.PKV" exists.
bool IsLocaleInstalled(const std::string& locale, const std::string& folder);
// "SET locale" of the first readable "RunOnce*.cfg", then "Config*.cfg", under "Cfg",
// kept only when installed.
std::string FindLocaleInSettings(const std::string& folder);
// The settings' locale, else the first supported one installed; empty when none.
std::string GetInstalledLocale(const std::string& folder);
// 1 to 4 by the base data archives present.
int32_t GetDataArchiveGeneration(const std::string& folder);
bool HasDataArchives(const std::string& folder);
// The whole of "<folder>/Launcher.db", or empty.
std::string ReadLauncherLocale(const std::string& folder);
// Forgets the cached answers (the engine's shutdown): the next product, or the
// same folder after a patch, is asked afresh.
void ClearLocationCaches();

// ---- Trees ----
// Appends files and folders down to `depth` levels; false when a level could not be listed.
bool ListTree(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders,
              int32_t depth);
// Deletes the files and folders whose extension is exactly `extension`; always ok.
InstallerStatus DeleteByExtension(const std::string& folder, const std::string& extension, int32_t depth);
// DeleteByExtension for the files alone: folders stay, whatever their names.
InstallerStatus DeleteFilesByExtension(const std::string& folder, const std::string& extension,
                                       int32_t depth);
// Moves the tree of `source` into `destination` (folders made there, files moved; with
// `skipExisting` a file already at the destination stays and the source's copy is deleted), then
// removes the emptied source folders and the source; the worst warning of the files that failed.
InstallerStatus MoveFolderContents(const std::string& source, const std::string& destination,
                                   bool skipExisting);

// ---- The same questions under the names the product rules use ----
inline InstallerStatus CheckFreeSpace(const std::string& path, const std::string& product,
                                      const char* templateText, uint64_t needed) {
    return CheckDiskSpace(path, product, templateText, needed);
}
inline int32_t CountCommonArchives(const std::string& folder) {
    return GetDataArchiveGeneration(folder);
}
inline bool PathStartsWith(const std::string& path, const std::string& folder, bool strict) {
    return IsPathInside(path, folder, strict);
}
inline std::string ReadInstalledLocale(const std::string& folder) {
    return ReadLauncherLocale(folder);
}
inline std::string ReadRegistryPathValue(const std::string& key, const std::string& value,
                                         uint32_t rootFlags) {
    return ReadRegistryValuePath(key, value, rootFlags);
}

}  // namespace InstallerUtil

// The product's install folder as the installer's scripts ask for it: the base location with
// "{AppendToInstallLocation}" appended (install-script form, trailing backslash).
inline std::string GetInstallLocation() {
    return InstallerUtil::GetDefaultInstallLocation();
}
