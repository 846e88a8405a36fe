// The elements that integrate a game with another platform's shell: a file
// type association, a games-list registration with its play and support
// tasks, and a firewall exception. Here they change nothing: they read their
// attributes (the firewall element also checks them) and every stage is ok,
// so that scripts carrying them run unchanged.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class RegisterFileAssociation : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<RegisterFileAssociation>& Attributes();
    // Each field starts as the installer state's default of the same place.
    RegisterFileAssociation();
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }

    InstallerStatus SetExtension(const char* value);
    InstallerStatus SetFileType(const char* value);
    InstallerStatus SetExecutable(const char* value);
    InstallerStatus SetIconIndex(const char* value);

    std::string extension;
    std::string fileType;
    std::string executable;
    std::string iconIndex;
};

// Its "guid" becomes the installer state's games-explorer identifier, which the task elements
// read after it copy.
class RegisterInGamesExplorer : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<RegisterInGamesExplorer>& Attributes();
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }

    InstallerStatus SetGuid(const char* value);
    InstallerStatus SetExecutable(const char* value);

    std::string executable;
};

class GamesExplorerTask : public FileOperation {
public:
    // The identifier of the last registration read before this task.
    GamesExplorerTask();
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }
    // Registers the task with the games list; no stage calls it.
    virtual InstallerStatus Register() = 0;

    // "name" and "file": the symbols' expansion; when that changed nothing, the product data's;
    // when that is empty, the page localisation's.
    InstallerStatus SetName(const char* value);
    InstallerStatus SetFile(const char* value);
    InstallerStatus SetAllUsers(const char* value);

    std::string name;
    std::string file;
    bool allUsers = true;
    std::string gameId;
};

class GamesExplorerPlayTask : public GamesExplorerTask {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<GamesExplorerPlayTask>& Attributes();
    InstallerStatus Register() override { return {}; }

    InstallerStatus SetArgs(const char* value);
    InstallerStatus SetWorkingDir(const char* value);

    std::string args;
    std::string workingDir;
};

class GamesExplorerSupportTask : public GamesExplorerTask {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<GamesExplorerSupportTask>& Attributes();
    InstallerStatus Register() override { return {}; }
};

class WindowsFirewallAddApp : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<WindowsFirewallAddApp>& Attributes();
    // Both an executable and a display name, the executable checked first.
    InstallerStatus Validate() override;
    InstallerStatus Execute() override { return {}; }

    InstallerStatus SetDisplayName(const char* value);
    InstallerStatus SetExecutable(const char* value);

    std::string displayName;
    std::string executable;
};
