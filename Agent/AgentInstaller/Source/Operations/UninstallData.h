// The uninstall file: an XML list, next to the installed product, of every
// file and folder an install created, with the lines other operations queued.
// "create_uninstall_data" writes a new one from the journal's changes;
// "update_uninstall_data" merges a later install into an existing one,
// dropping what the new install removed and adding what it created.
//
// Lines of a new file, each ended by CR LF: the XML declaration,
// <uninstall product="...">, the <localization> block ("%-49s %s" lines of the
// localisation table), one <uninstall_file> line per created file, one
// <uninstall_folder> line per created folder, the pending uninstall lines and
// </uninstall>.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Data/XMLParser.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

// One line per recorded file, in key order, then one per recorded folder: the path in slash form
// and XML-escaped, then the record's attribute text (".lnk" files are optional to remove).
InstallerStatus WriteUninstallEntries(LineWriter& writer, const ConflictManager::ChangeMap& files,
                                      const ConflictManager::ChangeMap& folders);

class CreateUninstallData : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<CreateUninstallData>& Attributes();

    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    // Journals the file itself (it lists itself as deferred).
    InstallerStatus ConflictCheck() override;
    // Writes the whole file at its working path.
    InstallerStatus Execute() override;
    // Tells the host where the uninstaller is.
    InstallerStatus Postflight() override;

    InstallerStatus SetPath(const char* value);

    std::string path;
};

class UpdateUninstallData : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<UpdateUninstallData>& Attributes();

    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    // Journals the file when one exists before this pass; otherwise the update is skipped.
    InstallerStatus ConflictCheck() override;
    // Rewrites the old file's content with this install's changes; never worse than a warning.
    InstallerStatus Execute() override;
    InstallerStatus Postflight() override;

    InstallerStatus SetPath(const char* value);

    std::string path;
    bool skip = false;
};

// Copies an old uninstall file while it is parsed, leaving out the elements of objects the
// install removed and adding, before the root closes, the objects it created that the old file
// did not list. The copy stays in the writer's buffer until a file is created on it.
class UninstallXMLUpdater : public XMLParser, public LineWriter {
public:
    // Collects the journal's changes.
    UninstallXMLUpdater();

protected:
    InstallerStatus StartDocument() override;
    InstallerStatus StartElement(const char* name, const char** attributes) override;
    InstallerStatus CharacterData(const char* text, int length) override;
    InstallerStatus EndElement(const char* name) override;
    InstallerStatus EndDocument() override { return {}; }

private:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

    uint32_t depth_ = 0;
    uint32_t copyLimit_ = kNoLimit;
    bool startTagOpen_ = false;
    ConflictManager::ChangeMap addedFiles_, replacedFiles_, addedFolders_, replacedFolders_;
    ConflictManager::ChangeSet removedFiles_, removedFolders_;
};

// The main game's repair of an old uninstall file (slash form): recursive folders inside the
// install folder become force_recursive, and when any did, the four folders of the campaigns are
// listed before the root closes if the file lacked them. The repaired file takes the old one's
// place in one rename. Nothing changes without an install folder. True when the file was changed.
bool RepairMainGameUninstallFile(const std::string& oldPath, const std::string& installFolder);
