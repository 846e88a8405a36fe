// What the installer reports besides its HTML install log: the text of its
// statuses, appended as dated entries to the plain-text message log the Agent
// names (installer parameter 6) and handed to the Agent as the run's error
// message; and the collection of stale bootstrap folders for deletion at
// shutdown. Runs on the installer's thread; the log takes no lock.
#pragma once

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "System/File/FileTypes.h"

// The seven-character severity name ("SUCCESS" ... "  ERROR", " CANCEL"), then ": " and the message.
std::string StatusText(const InstallerStatus& status);
// The statuses' texts in order, "\r\n" before each status after the first text written; a status
// with an empty message adds only that separator.
std::string JoinStatusTexts(const std::vector<InstallerStatus>& statuses);

// Appends an entry to the message log: an empty line, "====  Message Log <UTC time>  ====" and the
// text, each ended by CR LF. Nothing when parameter 6 is empty; a log that cannot be opened, created
// or written loses the entry silently.
void WriteMessageLog(const std::string& text);
// The joined texts go to the message log and become the error message (the error code stays).
void ReportStatuses(const std::vector<InstallerStatus>& statuses);
// As ReportStatuses of the one status; nothing at all for an empty message.
void ReportStatus(const InstallerStatus& status);

// The entry name of a bootstrap folder starts with this.
inline constexpr const char kBootstrapFolderPrefix[] = "Vexmoor Installer Bootstrap - ";

// When the Agent's application folder lies in a bootstrap folder, queues for deletion at shutdown
// every other bootstrap folder beside it, contents first (the Agent's own stays). Only entries
// whose name starts with the prefix and that the user owns are taken; links go as links.
void CollectStaleBootstrapFolders(const std::string& appFolder);
// The enumeration callbacks of that walk; the entry's context is the Agent's application folder
// (a std::string, slash form). Both continue the walk.
bool CollectStaleBootstrapFolder(const Vexmoor::File::DirEntry* entry);
bool CollectFolderContents(const Vexmoor::File::DirEntry* entry);
