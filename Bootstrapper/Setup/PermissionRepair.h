// Makes each folder and file below the Bootstrapper's folders fully usable by the user it acts for:
// what that user cannot read, write or enter is given to them with the owner's read and write
// (and execute for folders and programs), read-only files are made writable by their owner, and
// each repair is one log line. Nothing is made writable by other users and no symbolic link is
// followed: the programs in these folders later run elevated.
#pragma once

#include <sys/types.h>

namespace Bootstrapper {

class SetupLogWriter;

// True for names the repair skips.
using RepairFilter = bool (*)(const char* name);

// False when the folder is not a directory on disk (a file, a link, nothing); otherwise true when
// every repair succeeded. A null filter selects IsIgnoredForRepair. Lines go to `log` (may be null).
// Root working for another user reaches the folder from that user's home down (UserFolders.h):
// a folder that cannot be reached so is refused, false with the reason in the log.
bool RepairPermissions(SetupLogWriter* log, const char* folder, bool recursive,
                       RepairFilter filter = nullptr);

// Skips ".DS_Store", "*.log" and, while streaming storage runs, "*.lock" (any letter case), writing
// "Ignoring '%s'." with the name to the running repair's log.
bool IsIgnoredForRepair(const char* name);

// The user repaired entries are given to: the process's own user unless set. The elevated
// Bootstrapper sets the user it was started for.
void SetRepairUser(uid_t user, gid_t group);
void GetRepairUser(uid_t* user, gid_t* group);

// Whether streaming storage runs (null: the streaming layer's own answer); for tests.
void SetStreamingActiveQuery(bool (*query)());

}  // namespace Bootstrapper
