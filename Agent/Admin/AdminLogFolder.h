// Where the administrator Agent keeps its logs, and how it writes what others gave it. It runs as
// root for a plain user, so the user's own log folder is no place for root's files: the user may
// put a link there to any file of root's or of another user. Root's logs go into a folder that root
// alone may write, made inside the Agent's root folder and held open, so that a rename or a link
// put in its place later cannot lead the logs elsewhere.
#pragma once

#include <string>

namespace Agent::Admin {

inline constexpr const char* kAdminLogFolderName = "AdminLogs";

// Makes (or takes) the folder `kAdminLogFolderName` in the Agent's root folder, owned by root and
// closed to everyone else, opened without following a link, and sends the log files there. False
// when no such folder could be had: the log files are then not written at all (standard output
// still shows every line).
bool UseRootOnlyLogFolder(const std::string& agentRootFolder);

// The text with every line break shown as "\n" (and carriage return as "\r"), so that a value
// given by someone else cannot start a line of its own in a log.
std::string EscapeLineBreaks(const std::string& text);

}  // namespace Agent::Admin
