// The "create_shortcut" element: a shortcut to an installed file, journalled
// like any file the pass writes and made after the commit, when its source is
// at its final place. A shortcut for the user's desktop is handed to the
// engine instead (installer parameters 39 to 42), which makes it after a
// successful install when the Agent asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class CreateShortcut : public FileOperation {
public:
    enum Origin : int32_t { kOriginSource = 0, kOriginUser = 1, kOriginUninstall = 2 };

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<CreateShortcut>& Attributes();

    // Both paths given; a desktop shortcut is handed to the engine here.
    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    // Journals the shortcut file when its source will exist and lies inside the install's folders.
    InstallerStatus ConflictCheck() override;
    InstallerStatus Execute() override { return {}; }
    // Makes the shortcut; at most a warning.
    InstallerStatus Postflight() override;

    InstallerStatus SetOrigin(const char* value);
    InstallerStatus SetPath(const char* value);
    InstallerStatus SetShortcutName(const char* value);
    InstallerStatus SetTooltip(const char* value);
    InstallerStatus SetAppId(const char* value);
    InstallerStatus SetIsDesktopShortcut(const char* value);
    InstallerStatus SetConflict(const char* value);
    InstallerStatus SetUninstall(const char* value);
    InstallerStatus SetOptional(const char* value);

    // The origin folder followed by `path`, and the target folder followed by `shortcutName`.
    std::string SourcePath() const;
    std::string ShortcutPath() const;

    std::string path;
    std::string shortcutName;
    std::string tooltip;
    std::string appId;
    bool isDesktopShortcut = false;
    bool optional = false;
    bool handedToEngine = false;
    int32_t origin = kOriginSource;
    UninstallInfo uninstall;
    ConflictResolution conflict;

private:
    bool IsActive() const;
};
