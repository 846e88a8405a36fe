// The work of the administrator commands, apart from their wire form: the folder walk with
// exclusions, links, permission and attribute repair, preallocation and program starts. Whatever
// runs here runs with the rights of the executing process (root in the administrator Agent), so
// every path is opened beneath the known install root that holds it (Beneath.h): nothing outside
// the roots is reached, no symbolic link is followed, and the work is done on what was opened.
// Nothing is made writable by anyone but its owner, and nothing that belongs to another than the
// user served (root included) is changed, moved or deleted (Beneath.h, IsAnotherUsersEntry).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/Admin/Beneath.h"

namespace Agent::Admin {

enum class LinkFolderRefusal;

// Removes the folder and everything in it except the folders on the way to an exclusion (texts
// relative to the folder, each naming a folder). True when the folder is gone, or when it stays
// only because of what was excluded. Links inside are removed as links, never followed.
bool DeleteFolderWithExclusions(const char* folderPath, const std::vector<std::string>& exclusions);

// Deletes a file, or a link as a link; false for a folder.
bool DeleteFileBeneath(const char* path);

// Moves a file, folder or link (taken as it stands) to a name that does not exist yet; across
// volumes only a regular file is moved (copied, then removed).
bool MoveBeneath(const char* oldPath, const char* newPath);

// Replaces whatever file is at `link` by an alias of `target`; false when `link` is a folder, the
// target does not exist or the alias cannot be written.
bool CreateAlias(const char* target, const char* link);

// CreateAlias for a link that lies in no install root but in a folder of the user served (the
// desktop, a folder the user chose; UserLinkFolder.h); the new file belongs to the folder's owner.
// *refusal says why the folder was not taken (None when it was).
bool CreateAliasInUserFolder(const char* target, const char* link, LinkFolderRefusal* refusal);

// The owner and group of the topmost install root that holds the path, or, in the Agent's own
// folder, the user the Agent runs for (GetServedUser); false when no root holds the path.
bool FindInstallRootOwner(const char* path, uid_t* owner, gid_t* group);

// Gives the path (and, for a folder, everything below it) to owner:group and adds read and write
// for the owner, and execute for folders and for files that someone may execute already. No bit
// is added for the group or others. Symbolic links are never followed (a link as the path fails;
// links inside are left alone), and a file with further hard links is given away only when it
// already belongs to the owner. True when every entry was handled.
bool RepairOwnership(const char* path, uid_t owner, gid_t group);

// True when the path (not followed when it is a link) allows this process the access (flags 1
// read, 2 write, 4 execute).
bool CheckAccessBeneath(const char* path, std::uint32_t flags);

// Attribute 1 (read-only) takes every write bit away; anything else adds write for the owner only.
// False for a symbolic link, a missing path, anything but files and folders, and a file with
// further hard links that belongs to someone else than the root's owner.
bool SetOwnerAttributes(const char* path, std::int32_t attributes);

// Reserves the size with the fast method only (never by writing zeros); creates the file. Kept to
// privileged processes.
bool PreallocateFast(const char* path, std::uint64_t size);

// The program opened from "/" one component at a time without following any link; with
// rootOnly, only when it and every folder above it belong to root and are writable by nobody else,
// so that no user could have replaced it. Empty, with *why saying what failed, otherwise.
Descriptor OpenProgram(const std::string& program, bool rootOnly, std::string* why);
// OpenProgram with rootOnly.
bool IsRootOnlyProgram(const std::string& program, std::string* why);

// Starts the opened program itself (never a path looked up again) with `shownPath` as its name and
// the argument vector (each element may hold several arguments separated by line feeds); with
// `blocking`, returns once it has ended. True when it started.
bool StartOpenedProgram(int program, const std::string& shownPath, const std::vector<std::string>& arguments,
                        bool blocking);
// Opens the program (an executable or an application bundle folder, whose program it starts) as
// OpenProgram does without rootOnly, and starts it.
bool StartProgram(const char* programPath, const std::vector<std::string>& arguments, bool blocking);

// The argument text of the "execute" log line: one argument a line, without double quotes.
std::string ArgumentLogText(const std::vector<std::string>& arguments);

}  // namespace Agent::Admin
