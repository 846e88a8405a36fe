// One request of the launcher to the Agent as the back end queues it: what kind of work, its
// named parameters and the product it concerns.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Kestrin {

// The command type numbers shared by the back end, the Agent client, the offline back end and the
// flow controller; results carry the number of the command that made them.
struct CommandType {
    enum Value : int32_t {
        None = 0,
        NoOperation = 1,
        AgentProgress = 2,
        ConnectAgent = 3,
        StopAgentIfIdle = 4,
        SubmitInstallTicket = 5,
        SelectLocale = 6,
        InstallSetup = 7,
        InstallLanguages = 8,
        InstallFolder = 9,
        GameInstallProgress = 10,
        VersionProgress = 11,
        UpdateProgress = 12,
        CancelInstallProgress = 13,
        CancelUpdateProgress = 14,
        KestrinInfo = 15,
        GamePresent = 16,
        GamePresentRefresh = 17,
        ConfigAgent = 18,
        CheckVersion = 19,
        UpdateGame = 20,
        LaunchGame = 21,
        ResolveStartConflict = 22,
        ResolveUpdateConflict = 23,
        ResolveLaunchConflict = 24,
        ResolveRepairConflict = 25,
        Cancel = 26,
        CancelInstall = 27,
        CancelUpdate = 28,
        CancelNothing = 29,
        CancelKestrinUpdate = 30,
        ConnectionInfoQuery = 31,
        GetOptions = 32,
        SetOptions = 33,
        UpdateKestrin = 34,
        KestrinUpdateProgress = 35,
        RepairGame = 36,
        RepairProgress = 37,
        ResolveLocaleConflict = 38,
        SetAlternate = 39,
        StartBackgroundDownload = 40,
        BackgroundDownloadProgress = 41,
        StopBackgroundDownload = 42,
        WaitForQueue = 43,
    };
};

struct Command {
    int32_t type = 0;  // a CommandType number
    std::map<std::string, std::string> params;
    std::string uid;      // the product's uid
    bool failed = false;  // set by the back end when the command's request failed
};

}  // namespace Kestrin
