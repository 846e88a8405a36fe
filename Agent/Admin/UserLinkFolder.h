// Folders of the user where a link to a product may be put although they are no install root: the
// desktop, or another folder the user chose for a shortcut. The administrator Agent acts as root,
// so a link goes there only when the user could have made it alone: the folder must lie in the
// home folder of the user the commands act for (the user database's; in the user's own Agent,
// which works with its own rights, also the one its environment names), belong to that user, be
// no system folder and lie in no other user's home, and the link is a single name in it (no "..",
// no "."), reached from a descriptor of that folder. What is replaced there is only ever a name in
// the user's own folder, never a file written through; see CreateAliasInUserFolder.
#pragma once

#include <sys/types.h>

#include <string>

#include "Agent/Admin/Beneath.h"

namespace Agent::Admin {

enum class LinkFolderRefusal {
    None,
    BadName,      // not absolute, a ".." component, or a last component that is empty, "." or ".."
    NotResolved,  // the folder does not exist (or a link on the way leads nowhere)
    NotAFolder,   // the folder is no folder, or changed while it was opened
    NotTheUsers,  // the folder belongs to someone else than the user served
    OutsideHome,  // the folder is not in the user's home folder
    SystemFolder,
    OtherUsersHome,
};
const char* DescribeLinkFolderRefusal(LinkFolderRefusal refusal);

struct UserLinkFolder {
    Descriptor folder;  // O_PATH descriptor of the folder that holds the link
    std::string name;   // the link's name in it
    uid_t owner = uid_t(-1);
    gid_t group = gid_t(-1);
};

// Opens the folder of `linkPath` (forward slashes) for a link of the served user (GetServedUser):
// the folder with its links resolved, then opened again from "/" without following any link.
LinkFolderRefusal OpenUserLinkFolder(const std::string& linkPath, UserLinkFolder* out);

}  // namespace Agent::Admin
