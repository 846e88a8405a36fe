#include "System/SysInfo/OSVersion.h"

#include <cstdio>

#include "System/SysInfo/SysInfo.h"

namespace Vexmoor::System {

OSVersion GetOSVersion() {
    SystemVersion running{};
    GetSystemVersion(&running);
    OSVersion version;
    version.major = running.major;
    version.minor = running.minor;
    version.revision = running.patchLevel;
    return version;
}

int CompareOSVersion(const OSVersion& a, const OSVersion& b) {
    const int32_t left[] = {a.major, a.minor, a.revision, a.servicePackMajor, a.servicePackMinor, a.build};
    const int32_t right[] = {b.major, b.minor, b.revision, b.servicePackMajor, b.servicePackMinor, b.build};
    for (int i = 0; i < 6; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::string FormatOSVersion(const OSVersion& version) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.major, version.minor, version.revision,
                  version.build);
    return text;
}

}  // namespace Vexmoor::System
