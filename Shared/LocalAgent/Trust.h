// Which local files and which local listener a client of the Agent may trust: only what this user
// (or root) owns and nobody else can change. A client starts the program it finds and sends its
// token to whatever answers on the Agent's port, so both must be the user's own. A client running
// as root for another user (an elevated setup) works with that user's Agent: it trusts what that
// user owns too, and starts the Agent as that user, never as root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace LocalAgent {

// True when the path exists, belongs to this process's effective user or to root, and neither
// group nor others may write it; the same holds for every folder above it up to `top` (inclusive)
// when `top` is one of them, else up to the file system's root. Links are resolved first.
bool IsTrustedPath(const std::string& path, const std::string& top);

// The user a root client acts for; uid_t(-1) for none (the default). Has an effect only while the
// process runs as root.
void SetActingUser(uid_t user, gid_t group);
// False when no user is set or the process is not root.
bool GetActingUser(uid_t* user, gid_t* group);

// True when a TCP socket listens on `port` at an address that 127.0.0.1 reaches, and every such
// socket belongs to this process's effective user or to root (the kernel's socket tables).
bool IsTrustedListener(uint16_t port);

// The owner of the socket listening on `port` (as IsTrustedListener finds it), or -1 when none.
// When several listen, the first one that is not trusted, else the first one.
int64_t ListenerOwner(uint16_t port);

}  // namespace LocalAgent
