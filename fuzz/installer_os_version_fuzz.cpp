// Operating-system version lists ("MacOS_SupportedOS", "MacOS_RecommendedOS") come with each
// product's installer data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Script/SystemChecks.h"
#include "Platform/CoreServices/SystemVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        const Vexmoor::Platform::CoreServices::SystemVersionNumbers running{10, 6, 2};
        Vexmoor::Platform::CoreServices::SetSystemVersionNumbers(&running);
        return true;
    }();
    (void)once;
    const std::string list(reinterpret_cast<const char*>(data), size);
    Vexmoor::System::OSVersion out;
    ParseOSVersionList(list, &out);
    // Either an entry of the running major and minor, or the lowest listed version, which is never
    // above the version required when nothing is listed.
    Vexmoor::System::OSVersion none;
    none.major = 99;
    none.minor = 99;
    const bool running = out.major == 10 && out.minor == 6;
    if (!running && Vexmoor::System::CompareOSVersion(out, none) > 0) __builtin_trap();
    return 0;
}
