// The main routine until the launcher's user interface arrives: make sure the Agent runs, take its
// token, and ask it once for its status.
#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Main/Entry.h"
#include "Platform/Foundation/Bundle.h"
#include "Shared/LocalAgent/AsyncStatusCheck.h"

namespace Kestrin {

int RunLauncher(bool* relaunchFlag, int argc, char** argv) {
    (void)relaunchFlag;
    (void)argc;
    (void)argv;
    curl_global_init(CURL_GLOBAL_ALL);
    const std::string bundle = Vexmoor::Platform::Foundation::GetMainBundlePath();
    Agent::AsyncStatusCheck* check = Agent::AsyncStatusCheck::Create(bundle.c_str(), "enUS");
    int exitCode = 1;
    if (check->EnsureAgentRunning()) {
        const Agent::AgentInfo info = check->GetAgentInfo();
        Transport::SetAuthorizationToken(info.authorization);
        char url[64];
        std::snprintf(url, sizeof url, "http://127.0.0.1:%d/agent", int(info.port));
        std::string reply;
        int32_t result = 0, status = 0;
        if (Transport::Get(Transport::GetAuthorizationToken(), url, &reply, &result, &status)) exitCode = 0;
    } else {
        WriteLauncherLog("No Agent answered and none could be started.\n");
    }
    Agent::AsyncStatusCheck::Destroy(check);
    curl_global_cleanup();
    return exitCode;
}

}  // namespace Kestrin
