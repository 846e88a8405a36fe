// Where the installer finds its own loose data files (pages, pictures, the
// install-log templates): the application folder, then the temporary data
// folder, each first in the bundle language's subfolder. A found file whose
// name the disk spells otherwise is noted in the install log.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

struct InstallerDataFolders {
    std::string applicationFolder;  // with its trailing separator
    std::string language;           // the bundle language, "English" when unknown
    std::string temporaryFolder;    // with its trailing separator; empty while there is none
};

// Unless set: the running program's application folder, the bundle language and the temporary
// data folder once it has been made.
InstallerDataFolders GetInstallerDataFolders();
// Replaces the folders (installer start-up, tests); Reset goes back to the program's own.
void SetInstallerDataFolders(const InstallerDataFolders& folders);
void ResetInstallerDataFolders();

// The first existing path of the application folder's language subfolder, the application folder,
// then (unless `status` is an error or `searchTemporary` is false) the same in the temporary folder;
// in slash form. None found: the name unchanged; an error status stops before the temporary folder
// with an empty text.
std::string LocateInstallerDataFile(const char* name, const InstallerStatus& status, bool searchTemporary);
// The engine's name for the same lookup.
inline std::string FindLocalizedInstallerFile(const char* name, const InstallerStatus& status,
                                              bool searchTemporary) {
    return LocateInstallerDataFile(name, status, searchTemporary);
}
