// The operating system's version as one comparable record, and the running system's record.
#pragma once

#include <cstdint>
#include <string>

namespace Vexmoor::System {

struct OSVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t revision = 0;
    int32_t build = 0;
    int32_t servicePackMajor = 0;
    int32_t servicePackMinor = 0;
};

// Major, minor and revision of the running system; build and service pack are 0.
OSVersion GetOSVersion();
// Orders by major, minor, revision, service-pack major, service-pack minor, then build:
// negative, 0 or positive as a is below, equal to or above b.
int CompareOSVersion(const OSVersion& a, const OSVersion& b);
// "%d.%d.%d.%d" of major, minor, revision and build.
std::string FormatOSVersion(const OSVersion& version);

}  // namespace Vexmoor::System
