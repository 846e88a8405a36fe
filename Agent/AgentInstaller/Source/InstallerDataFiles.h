// Where the installer finds its own loose data files (pages, pictures, the
// install-log templates): the application folder, then the temporary data
// folder, each first in the bundle language's subfolder.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/InstallerStatus.h"

struct InstallerDataFolders {
    std::string applicationFolder;  // with its trailing separator
    std::string language;           // the bundle language, "English" when unknown
    std::string temporaryFolder;    // with its trailing separator; empty while there is none
};

// The application folder of the running program, "English" and no temporary folder, unless set.
InstallerDataFolders GetInstallerDataFolders();
// Replaces the folders (installer start-up, tests).
void SetInstallerDataFolders(const InstallerDataFolders& folders);

// The first existing path of the application folder's language subfolder, the application folder,
// then (unless `status` is an error or `searchTemporary` is false) the same in the temporary folder;
// in slash form. None found: the name unchanged; an error status stops before the temporary folder
// with an empty text.
std::string LocateInstallerDataFile(const char* name, const InstallerStatus& status, bool searchTemporary);
