// The Switcher's command line: its four options, and everything else for the build it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Switcher {

// Channel bits, as the build finder knows them.
inline constexpr int32_t kChannelRetail = 1;
inline constexpr int32_t kChannelBeta = 2;
inline constexpr int32_t kChannelPublicTest = 4;
inline constexpr int32_t kAllChannels = kChannelRetail | kChannelBeta | kChannelPublicTest;

// The log the Switcher writes its arguments to, through the core log.
inline constexpr const char* kSwitcherLog = "Logs\\Switcher.log";

struct SwitcherArguments {
    std::vector<std::string> passedOn;  // exactly as received, in order
    int32_t channelMask = 0;            // never 0 after parsing: no option allows every channel
    bool elevate = false;
};

// Parses the process's arguments (element 0, the program, is skipped). Options are compared
// whole and case-sensitively; every argument, options included, is logged first.
SwitcherArguments ParseSwitcherArguments(const std::vector<std::string>& processArguments);

}  // namespace Switcher
