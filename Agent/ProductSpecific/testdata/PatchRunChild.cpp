// One patch run in a process of its own, which the reliability tests kill, fill the disk of, or run
// again: the patcher's product code with the patch archive as the bootstrap and the folder as the
// install folder, the run's record file kept in the journal folder. "recover" only puts right what a
// killed run left. The last line of the output says how the run ended:
//   RESULT <RunInstaller's answer> CODE <installer error code> ERROR <installer error text>
//   RECOVERED <0|1>
//
// PatchRunChild <product code> <patch archive> <install folder> <journal folder> <key text> <run|recover>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Conflicts/InstallJournals.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "System/Prefs/Registry.h"

namespace {

class AcceptingElevation : public InstallerElevation {
public:
    ElevationResult Run(const std::string&, const std::string&) override { return ElevationResult::Done; }
    ElevationResult CreateLink(const ShortcutRequest&) override { return ElevationResult::Done; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s code archive folder journals key run|recover\n", argv[0]);
        return 2;
    }
    const std::string code = argv[1], archive = argv[2], folder = argv[3], journals = argv[4], key = argv[5],
                      mode = argv[6];
    SetInstallerLogSink([](const std::string&) {});
    SetInstallJournalFolder(journals);
    if (mode == "recover") {
        std::vector<InstallerStatus> statuses;
        const bool recovered = RecoverInstallJournals(statuses);
        for (const InstallerStatus& s : statuses) std::printf("STATUS %s\n", s.Message().c_str());
        std::printf("RECOVERED %d\n", recovered ? 1 : 0);
        return recovered ? 0 : 1;
    }

    // Registry and data folders of this run only, beside the journals.
    const std::string scratch = journals + "/child";
    std::filesystem::create_directories(scratch + "/prefs");
    std::filesystem::create_directories(scratch + "/shared");
    std::filesystem::create_directories(scratch + "/app");
    Vexmoor::Registry::SetFolders(scratch + "/prefs", scratch + "/shared");
    SetInstallerDataFolders({scratch + "/app/", "English", ""});
    // A run killed on purpose cannot remove its temporary data: it stays in the test's own folder.
    SetTemporaryItemsFolder(scratch + "/temporary");
    RegisterProductSpecifics();
    AcceptingElevation elevation;
    SetInstallerElevation(&elevation);
    if (!SetPatchArchiveKey(key)) {
        std::printf("RESULT 9 CODE 0 ERROR the key text was refused\n");
        return 1;
    }
    SetInstallerParameter(archive.c_str(), 1);
    SetInstallerParameter(folder.c_str(), 30);
    const int result = RunProductInstallation(code, {});
    const std::string error = GetInstallerMessages().GetMessage(InstallerMessages::kError);
    const int32_t errorCode = GetInstallerMessages().GetErrorCode();
    ShutdownInstaller();
    DeleteQueuedPaths();
    std::string oneLine = error;
    for (char& c : oneLine)
        if (c == '\n' || c == '\r') c = ' ';
    std::printf("RESULT %d CODE %d ERROR %s\n", result, int(errorCode), oneLine.c_str());
    std::fflush(stdout);
    return result;
}
