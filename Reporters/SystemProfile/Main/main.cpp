// system_profiler [-detailLevel mini|basic|full] [SPHardwareDataType] [SPSoftwareDataType]
//                 [SPDisplaysDataType]
// Prints the machine's profile to standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "Reporters/SystemProfile/SystemProfile.h"

// Exits with 0 once the profile is written, 1 when writing fails and 2 when the arguments select
// no section.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const int sections = SystemProfile::SectionsFromArguments(arguments, &error);
    if (sections == 0) {
        std::fprintf(stderr, "system_profiler: %s\n", error.c_str());
        return 2;
    }
    const std::string text = SystemProfile::BuildProfile(sections, SystemProfile::LiveSources());
    // fwrite may only fill the buffer, so a full disk can show up as late as the flush; both must
    // succeed for status 0.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0
                                                                                                       : 1;
}
