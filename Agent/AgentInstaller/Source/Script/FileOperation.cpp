#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"

void FileOperation::AdvanceProgress() {
    GetInstallProgress().Advance(duration);
}
