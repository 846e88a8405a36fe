/*
 * Moves the process's shared install progress forward by this operation's own duration.
 */
#include "Agent/AgentInstaller/Source/FileOperation.h"

#include "Agent/AgentInstaller/Source/InstallProgress.h"

void FileOperation::AdvanceProgress() {
    GetInstallProgress().Advance(duration);
}
