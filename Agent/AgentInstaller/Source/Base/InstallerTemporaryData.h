// The installer's private folder for the data it extracts from its own
// archives: "<temporary items>\Vexmoor Installer Temporary Data - %08x\". It
// is made exclusively, readable by its owner only, with a random number in its
// name, so that nobody can prepare it or look into it. With the folder go the
// files this run extracted into it and the installer data names already
// extracted: a new folder starts with neither.
#pragma once

#include <string>

struct TemporaryDataFolder {
    std::string path;  // install-script form, ending in a backslash
    bool created = false;
};

// Makes a new folder below the temporary items folder (missing parents made), mode 0700, never one
// that exists already; `created` says whether it worked (`path` keeps its old value when the
// temporary items folder is unknown).
void InitTemporaryDataFolder(TemporaryDataFolder& folder);

// The process's folder, made on first use and again on each use while making it failed; empty
// while there is none.
std::string InstallerTemporaryDataFolder();
inline std::string GetInstallerTemporaryFolder() {
    return InstallerTemporaryDataFolder();
}
// The folder when it has been made, else empty; never makes one.
std::string MadeInstallerTemporaryDataFolder();
// The next use makes a new folder; the extracted files and names of the old one are forgotten.
void ForgetInstallerTemporaryDataFolder();
// Where temporary folders go; empty: the system's temporary items folder (tests set their own).
void SetTemporaryItemsFolder(const std::string& folder);

// Files this run wrote below the current folder (slash form): only those may be reused.
bool WasExtractedThisRun(const std::string& path);
void NoteExtractedFile(const std::string& path);
// Kind-3 installer data names extracted into the current folder.
bool IsInstallerDataNameExtracted(const std::string& name);
void NoteInstallerDataNameExtracted(const std::string& name);
