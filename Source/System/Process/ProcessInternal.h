// Pieces shared by the files of the process module.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Vexmoor::Process::Detail {

// Who a child runs as: the caller's own identity unless a root caller names another user.
struct ChildIdentity {
    uid_t user = uid_t(-1);
    gid_t group = gid_t(-1);
    // The child leads a new session (setsid) before it runs the program.
    bool newSession = false;
    bool Switches() const;
};

// posix_spawn of program with argv[0] = program and the given arguments. stdoutFd >= 0 becomes the
// child's standard output (and is closed in the child otherwise). With an identity that switches,
// the child gives up root for that user before it runs the program. False with errno on failure.
bool SpawnChild(const std::string& program, const std::vector<std::string>& arguments,
                const char* workingFolder, int stdoutFd, int closeFd, pid_t* outPid,
                const ChildIdentity& identity = {});

// Waits up to `milliseconds` for the child to end. True when it ended (status filled, child reaped).
bool WaitForChild(pid_t pid, int milliseconds, int* status);

// Reaps a child nobody waits for any more, on a thread of its own.
void ReapInBackground(pid_t pid);

// The per-user private folder (mode 0700, owned by this user) for files only this user may plant.
std::string PrivateUserFolder();

void SetLastFailure(const std::string& text);

// Arguments property list of this process: stores or removes the entry of an application.
void StoreArguments(const std::string& applicationPath, const std::string& argumentText);
void RemoveArguments(const std::string& applicationPath);

}  // namespace Vexmoor::Process::Detail
