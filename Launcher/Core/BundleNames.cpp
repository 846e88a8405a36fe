/*
 * Answers the names as pointers to static storage, so a caller can keep them and must not free
 * them.
 */
#include "Launcher/Core/BundleNames.h"

#include <cstdio>
#include <string>

namespace Kestrin {

namespace {
constexpr const char* kLauncherName = "Vexmoor Launcher";
}

const char* GetAgentBundleName() {
    return "Agent.app";
}

const char* GetAppExtension() {
    return "app";
}

const char* GetLauncherBundleName() {
    // Built on the first call and then kept, since the text of an ordinary local string would be
    // gone on return.
    static const std::string name = [] {
        char text[256];
        std::snprintf(text, sizeof text, "%s.app", kLauncherName);
        return std::string(text);
    }();
    return name.c_str();
}

const char* const* GetReportAppNames(int* count) {
    static const char* const names[] = {"Faultmark.app"};
    if (count) *count = 1;
    return names;
}

}  // namespace Kestrin
