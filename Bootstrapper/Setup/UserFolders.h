// The folders of the user an elevated Bootstrapper works for. That user may change anything below
// their home, so a run as root reaches these folders from the home down, one held folder at a
// time: each component is opened with openat, O_NOFOLLOW and O_DIRECTORY and must belong to that
// user; a folder it makes is given to the user through the descriptor that holds it. A link, a
// file or another owner anywhere on the way is refused, with the reason.
#pragma once

#include <sys/types.h>

#include <string>

namespace Bootstrapper {

// Whether this process, as root, works for another user (the elevated copy, as the repair user
// of PermissionRepair.h says).
bool ActsForAnotherUser();

// The home folder of the user from the system's account entry, below the folder root when one is
// set; empty when the user has none.
std::string UserHomeFolder(uid_t user);

// Whether `path` is the home of the user `GetRepairUser` names or lies below it.
bool IsInUserHome(const std::string& path);

// The folder `path` (absolute, at or below the home of the user `GetRepairUser` names), held:
// a descriptor the caller closes, or -1 with the reason in `why`. Missing folders are made when
// `create` is set. `lastMayBeRoots` lets the folder itself (not those above it) be one that an
// earlier elevated run made and has not given to the user yet.
int OpenUserFolder(const std::string& path, bool create, std::string* why, bool lastMayBeRoots = false);

// Removes the entry at `path` that is not a folder (a file, a link), reached as OpenUserFolder
// reaches its folder; false when the way is refused or the entry stays.
bool RemoveUserEntry(const std::string& path);

}  // namespace Bootstrapper
