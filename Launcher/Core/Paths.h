// The launcher's name and the fixed places it works with. Each path is made on first use and kept
// unchanged for the life of the process, even when its inputs change later.
#pragma once

#include <string>

class QString;

namespace Kestrin {

// "Vexmoor Launcher", translated in the context "KestrinCommon".
QString GetCommonLauncherName();

// What the Agent reports of the launcher's own product: its patch address and where it starts
// the launcher from (empty until reported). Read and written from several threads: copies.
struct ClientInfo {
    std::string patchUrl;
    std::string launchPath;
};
ClientInfo GetClientInfo();
void SetClientInfo(const ClientInfo& info);
// Back to empty, as when the flow controller that owns it goes.
void ResetClientInfo();

// <shared user data folder>/Orvalis; empty when that folder cannot be found.
const char* GetServiceFolder();
// <service folder>/Agent/Agent.app.
const char* GetAgentBundlePath();
// The launch path the Agent reported, when it had by the first call; otherwise
// <service folder>/Client/Vexmoor Launcher.app.
const char* GetClientAppPath();

}  // namespace Kestrin
