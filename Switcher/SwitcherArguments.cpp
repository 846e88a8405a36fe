/*
 * Sorts the process arguments in one pass into channel bits, the elevation flag and the list for
 * the started build, logging each one before it is judged.
 */
#include "Switcher/SwitcherArguments.h"

#include "System/Log/Log.h"

namespace Switcher {

SwitcherArguments ParseSwitcherArguments(const std::vector<std::string>& processArguments) {
    SwitcherArguments parsed;
    for (std::size_t i = 1; i < processArguments.size(); ++i) {
        const std::string& argument = processArguments[i];
        Vexmoor::Log::Printf(0, kSwitcherLog, "switcher argument[%d]: '%s'\n", int(i), argument.c_str());
        if (argument == "--switcherbeta")
            parsed.channelMask |= kChannelBeta;
        else if (argument == "--switcherptr")
            parsed.channelMask |= kChannelPublicTest;
        else if (argument == "--switcheradmin")
            parsed.elevate = true;
        else if (argument == "--switcherretail")
            parsed.channelMask |= kChannelRetail;
        else
            parsed.passedOn.push_back(argument);
    }
    // No channel option was given, so the mask becomes 1 | 2 | 4 = 7; "--switcherbeta" alone
    // leaves it at 2.
    if (parsed.channelMask == 0) parsed.channelMask = kAllChannels;
    return parsed;
}

}  // namespace Switcher
