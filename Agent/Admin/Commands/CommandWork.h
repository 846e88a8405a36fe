// The work of the administrator commands, apart from their wire form: the folder walk with
// exclusions, links, permission and attribute repair, preallocation and program starts. Whatever
// runs here runs with the rights of the executing process (root in the administrator Agent), so
// nothing here follows a symbolic link it was not asked to, and nothing is made writable by
// anyone but its owner. The callers check that the paths lie inside the known install roots.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Agent::Admin {

// Removes the folder and everything in it except the folders on the way to an exclusion (texts
// relative to the folder, each naming a folder). True when the folder is gone, or when it stays
// only because of what was excluded. Links inside are removed as links, never followed.
bool DeleteFolderWithExclusions(const char* folderPath, const std::vector<std::string>& exclusions);

// Replaces whatever file is at `link` by an alias of `target`; false when `link` is a folder, the
// target does not exist or the alias cannot be written.
bool CreateAlias(const char* target, const char* link);

// The owner and group of the topmost folder above (or at) the path that still lies inside the
// known install roots; false when the path lies in none.
bool FindInstallRootOwner(const char* path, uid_t* owner, gid_t* group);

// Gives the path (and, for a folder, everything below it) to owner:group and adds read and write
// for the owner, and execute for folders and for files that someone may execute already. No bit
// is added for the group or others. Symbolic links are never followed (a link as the path fails;
// links inside are left alone), and a file with further hard links is given away only when it
// already belongs to the owner. True when every entry was handled.
bool RepairOwnership(const char* path, uid_t owner, gid_t group);

// Attribute 1 (read-only) takes every write bit away; anything else adds write for the owner only.
// False for a symbolic link, a missing path, and anything but files and folders.
bool SetOwnerAttributes(const char* path, std::int32_t attributes);

// Reserves the size with the fast method only (never by writing zeros); creates the file.
bool PreallocateFast(const char* path, std::uint64_t size);

// Starts the program (an executable or an application bundle folder) with the argument vector;
// with `blocking`, returns once it has ended. True when it started.
bool StartProgram(const char* programPath, const std::vector<std::string>& arguments, bool blocking);

// The argument text of the "execute" log line: one argument a line, without double quotes.
std::string ArgumentLogText(const std::vector<std::string>& arguments);

}  // namespace Agent::Admin
