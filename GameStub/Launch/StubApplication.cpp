/*
 * Carries a run of the stub from the process arguments to the exit status. StubMain first looks
 * for the repair application and leaves with 1 before it marks a folder or launches. It then marks
 * the data folders, has CollectCommandLine turn the arguments into one text, and passes that to
 * LaunchOrHandOver, whose answer decides the status.
 */
#include "GameStub/Launch/StubApplication.h"

#include <vector>

#include "GameStub/Launch/CommandLine.h"
#include "GameStub/Launch/GameFolders.h"
#include "GameStub/Launch/Launch.h"
#include "GameStub/Launch/StubHooks.h"
#include "Platform/AppKit/Workspace.h"
#include "Platform/CoreServices/FileAttributes.h"
#include "Platform/Foundation/SystemLog.h"
#include "System/Cocoa/AutoreleasePool.h"

namespace GameStub {

void MarkDataFolder(const char* name) {
    char path[kPathSize];
    GetGameFolderPath(path, 0, name);
    if (path[0] == '\0') return;
    uint8_t info[Vexmoor::Platform::CoreServices::kFinderInfoSize];
    if (Vexmoor::Platform::CoreServices::ReadFinderInfo(path, info) != 0) return;
    // The flags are a big-endian word in bytes 8 and 9: 0x0000 becomes 0x2000, stored as 0x20 and
    // 0x00, and other bits are kept.
    const uint16_t flags = uint16_t(info[8] << 8 | info[9]);
    // Leaving before the write keeps the change time of a marked folder.
    if (flags & kHasBundleFlag) return;
    const uint16_t marked = flags | kHasBundleFlag;
    info[8] = uint8_t(marked >> 8);
    info[9] = uint8_t(marked);
    Vexmoor::Platform::CoreServices::WriteFinderInfo(path, info);
}

std::string CollectCommandLine(int argc, const char* const* argv) {
    std::vector<const char*> arguments;
    std::vector<std::string> links;
    for (int i = 0; i < argc; ++i) {
        // The program's own path at index 0 is never taken for a link, so JoinArguments finds it
        // in its usual place.
        if (i > 0 && IsLinkArgument(argv[i]))
            links.emplace_back(argv[i]);
        else
            arguments.push_back(argv[i]);
    }
    std::string commandLine = JoinArguments(int(arguments.size()), arguments.data());
    for (const std::string& link : links) HandleLink(&commandLine, link);
    return commandLine;
}

int StubMain(int argc, const char* const* argv) {
    [[maybe_unused]] Vexmoor::Cocoa::AutoreleasePool pool;
    const char* repair = GetStubHooks().repairBundleIdentifier;
    if (Vexmoor::Platform::AppKit::IsApplicationWithIdentifierRunning(repair ? repair
                                                                             : kRepairBundleIdentifier))
        return 1;
    MarkDataFolder("Versions");
    MarkDataFolder("Support");
    const std::string commandLine = CollectCommandLine(argc, argv);
    Vexmoor::Platform::Foundation::SystemLog("applicationDidFinishLaunching called\n");
    Vexmoor::Platform::Foundation::SystemLog("GetCommandLine returning %s", commandLine.c_str());
    const int32_t secondary = LaunchOrHandOver(commandLine.c_str());
    // An exit status keeps only 8 bits, so results such as -1000 or 2003 are reduced to 1.
    const int status = secondary == 0 ? 0 : 1;
    Vexmoor::Platform::Foundation::SystemLog("ends with status %d (launch answered %d)", status,
                                             int(secondary));
    return status;
}

}  // namespace GameStub
