// Test-only Agent build: a stand-in for the patch engine behind "simple_patch". The payload
// (parameter 1) names, on its first two lines, a bundle inside the install folder (parameter 30)
// and the version it gets; the engine puts that version in place of the one the bundle's
// Info.plist holds and answers 0. A payload it cannot read answers 1 with an installer message.
// AGENT_TEST_PATCH_HOLD=<file>: the engine writes half of the new Info.plist, then waits until
// that file exists before it finishes (tests kill the Agent meanwhile).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Packages/Version/FileVersion.h"

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int PatchEngine(const InstallerProductFields& fields, const std::vector<std::string>&) {
    if (fields.product != "simple_patch") return 1;
    std::istringstream payload(ReadWhole(GetInstallerParameter(1)));
    std::string bundle, version;
    if (!std::getline(payload, bundle) || !std::getline(payload, version) || bundle.empty()) {
        GetInstallerMessages().SetErrorMessage(2600, "unreadable test patch");
        return 1;
    }
    const std::string bundlePath = std::string(GetInstallerParameter(30)) + "/" + bundle;
    const std::string plist = bundlePath + "/Contents/Info.plist";
    Version::FileVersion old;
    std::string text = ReadWhole(plist);
    if (!Version::GetFileVersion(bundlePath, &old)) {
        GetInstallerMessages().SetErrorMessage(2600, "no version to patch");
        return 1;
    }
    const std::string oldText = old.ToString();
    for (size_t at = text.find(oldText); at != std::string::npos;
         at = text.find(oldText, at + version.size()))
        text.replace(at, oldText.size(), version);
    if (const char* hold = std::getenv("AGENT_TEST_PATCH_HOLD")) {
        std::ofstream(plist, std::ios::binary | std::ios::trunc)
            << text.substr(0, text.size() / 2) << std::flush;
        while (access(hold, F_OK) != 0) usleep(10000);
    }
    std::ofstream(plist, std::ios::binary | std::ios::trunc) << text;
    return 0;
}

const bool g_registered = [] {
    RegisterInstallerEngine(PatchEngine);
    return true;
}();

}  // namespace
