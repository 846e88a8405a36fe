// The Agent's own updater: every hour it asks the patch service about the running build, takes
// the settings document and the instruction values the service names, and installs a newer
// build beside the running one, then restarts through the Switcher.
//
// The running build folder is never written: the patch goes into a copy named
// "<build folder>.new" (a name the build finder never chooses), which is renamed to the new
// build's folder (channel word kept) only after the installer succeeded, the copy reads the
// expected build and its program is whole (CheckPatchedAgentProgram).
#pragma once

#include <string>

#include "Agent/Updating/UpdaterImpl.h"

namespace Agent {

// Whether the patched copy's program (the one its "Agent.app" bundle names) can be the next build's:
// there, a regular file (no link) its owner may run, and what the patch made of it: a file the
// patch's records name, else the running build's program byte for byte. Empty when it can;
// otherwise the reason, for the log.
std::string CheckPatchedAgentProgram(const std::string& stagingFolder, const std::string& runningFolder,
                                     const std::string& payloadPath);

class AgentImpl : public UpdaterImpl {
public:
    // `restartPath`: what to start once the update is in place (the Switcher standing in the
    // Agent's root); `channel`: the Agent's type. `bundleDirectory` (tests): the folder of the
    // running build, with or without its trailing separator; empty for the running Agent's.
    AgentImpl(const std::string& patchUrl, const std::string& restartPath, const std::string& channel,
              const std::string& bundleDirectory = std::string());
    ~AgentImpl() override;

    bool IsExclusive() const override { return false; }
    // Hourly passes until a cancel, or until an update was applied (then the restart).
    void Run() override;
    bool DownloadConfig(const std::string& url, const std::string& serverList) override;
    std::string GetVersionPath() override;
    std::string GetInstallFolder() override;
    SimpleRemoteVersioner* GetVersioner() override;
    bool RefreshRemoteVersion() override;
    bool ApplyPayload(const std::string& payloadPath, std::string* errorMessage) override;
    bool RequiresTorrentDigest() const override { return true; }

    const std::string& GetRestartPath() const { return restartPath_; }
    const std::string& GetRestartArgumentText() const { return restartArguments_; }
    // The folder name a build gets beside the running one: the running folder's name with its
    // trailing build number replaced ("Agent.beta.100", 101: "Agent.beta.101").
    static std::string BuildFolderName(const std::string& runningFolderName, int32_t build);
    // The folder the patch is applied in before it becomes a build folder.
    static constexpr const char* kStagingSuffix = ".new";

private:
    // The game blob's values that /agent keeps.
    void ReadGameBlob();

    Vexmoor::Jobs::RefPtr<SimpleRemoteVersioner> versioner_;
    std::string restartPath_;
    std::string restartArguments_;
    std::string bundleDirectory_;  // without a trailing separator
};

}  // namespace Agent
