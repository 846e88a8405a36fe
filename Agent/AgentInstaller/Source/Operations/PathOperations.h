// The scope elements that set the folders the operations inside them name
// their files against: "target" (where files are written), "source" (where
// they are read), "base" (for the repack targets), and the end of
// "repack_into", which releases the repack target. The folders are plain
// values of the installer state, not stacks: an inner end tag empties them.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

// Location keywords of "location" and "destination".
enum InstallLocation : int32_t {
    kLocationNone = 0,
    kLocationRoot = 1,
    kLocationUser = 2,
    kLocationUninstall = 3,
    kLocationDesktop = 4,
    kLocationStartMenu = 5,
    kLocationStartMenuRoot = 6,
    kLocationStartMenuUser = 7,
    kLocationStartMenuUserRoot = 8,
    kLocationMyDocumentsUser = 9,
    kLocationAppDataUser = 10,
    kLocationAppDataCommon = 11,
};

// The folder of a location (1 to 11) in install-script form; false for other values.
bool GetLocationFolder(int32_t location, std::string* folder);
// The user's desktop folder (not created) with a trailing backslash; empty when the system has none.
std::string GetDesktopFolder();
// The install folder of the installer state.
std::string GetInstallFolderText();

class OpenSourceOrTargetPath : public FileOperation {
public:
    static const AttributeParser<OpenSourceOrTargetPath>& Attributes();
    InstallerStatus Validate() override;
    InstallerStatus ConflictCheck() override { return InternalExecute(); }
    InstallerStatus Preflight() override { return InternalExecute(); }
    InstallerStatus Preload() override { return InternalExecute(); }
    InstallerStatus Execute() override { return InternalExecute(); }
    InstallerStatus Postflight() override { return InternalExecute(); }
    virtual void SetPath(const std::string& folder) = 0;

    InstallerStatus SetLocation(const char* value);
    int32_t Location() const { return location_; }

private:
    InstallerStatus InternalExecute();
    int32_t location_ = kLocationNone;
};

class OpenSourcePath : public OpenSourceOrTargetPath {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    void SetPath(const std::string& folder) override;
};

class OpenTargetPath : public OpenSourceOrTargetPath {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    void SetPath(const std::string& folder) override;
};

class CloseSourceOrTargetPath : public FileOperation {
public:
    InstallerStatus Validate() override { return Clear(); }
    InstallerStatus ConflictCheck() override { return Clear(); }
    InstallerStatus Preflight() override { return Clear(); }
    InstallerStatus Preload() override { return Clear(); }
    InstallerStatus Execute() override { return Clear(); }
    InstallerStatus Postflight() override { return Clear(); }
    virtual void ClearPath() = 0;

private:
    InstallerStatus Clear() {
        ClearPath();
        return {};
    }
};

class CloseSourcePath : public CloseSourceOrTargetPath {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    void ClearPath() override;
};

class CloseTargetPath : public CloseSourceOrTargetPath {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    void ClearPath() override;
};

// The base folder exists only while preloading and executing.
class OpenBasePath : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<OpenBasePath>& Attributes();
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Preload() override { return Set(); }
    InstallerStatus Execute() override { return Set(); }
    InstallerStatus SetPathAttribute(const char* value);

private:
    InstallerStatus Set();
    std::string path_;
};

class CloseBasePath : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Preload() override { return Clear(); }
    InstallerStatus Execute() override { return Clear(); }

private:
    static InstallerStatus Clear();
};

// The end of "repack_into": forgets the write-cache backup and releases the current target.
class CloseRepackTarget : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    InstallerStatus ConflictCheck() override { return Release(); }
    InstallerStatus Preflight() override { return Release(); }
    InstallerStatus Preload() override { return Release(); }
    InstallerStatus Execute() override { return Release(); }
    InstallerStatus Postflight() override { return Release(); }

private:
    static InstallerStatus Release();
};
