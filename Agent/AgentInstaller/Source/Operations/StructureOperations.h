// The operations that mark a script's structure for the stages: the start
// and end of an installation, the start of each pass, and the bounds of a
// block whose execution errors are not fatal.
#pragma once

#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

// Writes the installation's header line to the install log at preflight.
class BeginInstall : public FileOperation {
public:
    // Takes no attribute: with one it creates nothing and fails.
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Preflight() override;
    InstallerStatus Execute() override { return {}; }
};

// Reports "{InstallSuccessful}" at postflight.
class FinishInstall : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }
    // Journals the install log file, so that the commit puts it in place like any other file.
    InstallerStatus ConflictCheck() override;
    InstallerStatus Postflight() override;
};

// Counts one more pass in every stage it takes part in.
class OpenPass : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return NextPass(); }
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override { return NextPass(); }
    InstallerStatus ConflictCheck() override { return NextPass(); }
    InstallerStatus Preflight() override { return NextPass(); }
    InstallerStatus Preload() override { return NextPass(); }
    InstallerStatus Execute() override { return NextPass(); }
    InstallerStatus Postflight() override { return NextPass(); }

private:
    static InstallerStatus NextPass();
};

// Raise and lower the non-fatal depth while executing.
class BeginNonfatal : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override;
};

class EndNonfatal : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override;
};
