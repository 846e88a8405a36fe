/*
 * Gives the log files a folder through its open descriptor rather than its name.
 * UseRootOnlyLogFolder gets that descriptor from OpenRootOnlyFolder, which creates and checks the
 * folder; on -1 it turns the file channel off and closes its files before it reports the failure.
 */
#include "Agent/Admin/AdminLogFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Agent/Log/AgentLog.h"
#include "System/Log/Log.h"

namespace Agent::Admin {

namespace {

// Open for the life of the process: the log channel reaches the folder through it.
int g_logFolder = -1;

int OpenRootOnlyFolder(const std::string& parentPath) {
    const int parent = ::open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return -1;
    // An existing entry of this name is no error yet; the open and fstat below decide whether it
    // will do.
    if (::mkdirat(parent, kAdminLogFolderName, 0700) != 0 && errno != EEXIST) {
        ::close(parent);
        return -1;
    }
    // The checks that follow use this descriptor, not the name, so they judge the very folder that
    // is later written to.
    const int folder = ::openat(parent, kAdminLogFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parent);
    if (folder < 0) return -1;
    struct stat st;
    // A folder someone else made there is theirs, whatever its mode.
    if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
        ((st.st_mode & 077) != 0 && ::fchmod(folder, 0700) != 0)) {
        ::close(folder);
        return -1;
    }
    return folder;
}

}  // namespace

bool UseRootOnlyLogFolder(const std::string& agentRootFolder) {
    const int folder = agentRootFolder.empty() ? -1 : OpenRootOnlyFolder(agentRootFolder);
    if (folder < 0) {
        Vexmoor::Log::SetChannelOption(0, Vexmoor::Log::kOptionDisabled, intptr_t(1));
        Vexmoor::Log::CloseAllFiles(0);
        LogOut(kAgentErrorsLog,
               "AgentAsAdmin writes no log files: no folder of root's could be had in \"%s\".\n",
               EscapeLineBreaks(agentRootFolder).c_str());
        return false;
    }
    if (g_logFolder >= 0) ::close(g_logFolder);
    g_logFolder = folder;
    char path[64];
    // Descriptor 7 gives "/proc/self/fd/7/", which leads to the open folder even after a rename.
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/", folder);
    SetLogFolder(path);
    return true;
}

std::string EscapeLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}  // namespace Agent::Admin
