// What the scope operations and repack targets ask of the install's conflict
// journal: registering a file they will write and where a path lies in a
// pass. The journal installs itself here; until it does, paths stand as
// written and a registration only checks that the path is safe to write.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/UninstallInfo.h"

class InstallJournal {
public:
    virtual ~InstallJournal() = default;
    // Announces a file the pass writes; an error refuses it.
    virtual InstallerStatus AddFile(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                                    const ConflictResolution& resolution, bool optional) = 0;
    // The path of the object as the pass writes it (install-script form).
    virtual std::string GetCurrentPath(int32_t pass, const std::string& path) = 0;
    // Where the object lies at the start of the pass.
    virtual std::string GetPreviousPath(int32_t pass, const std::string& path) = 0;
    // 0 nothing, 1 file, 2 folder at the start of the pass.
    virtual int32_t GetKindBeforePass(int32_t pass, const std::string& path) = 0;
};

// The journal in use: the one installed, else the stand-in described above.
InstallJournal& GetInstallJournal();
// Null restores the stand-in.
void SetInstallJournal(InstallJournal* journal);

// True for a path no install may write: empty, or with a ".." component.
bool IsUnsafeInstallPath(const std::string& path);
