/*
 * Finds the first present battery or UPS and reduces its small text files to a present flag, a
 * charging flag and a percentage. ReadPowerState picks the folder, ReadCapacity chooses which
 * figures to use, and the two readers below them treat a missing or malformed file as no value.
 */
#include "Platform/IOKit/PowerSources.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace Vexmoor::Platform::IOKit {
namespace {

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in || !std::getline(in, text)) return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return true;
}

// Only plain digits are accepted, so a sign, a unit or an empty line gives false and leaves the
// value as it was.
bool ReadNumber(const std::string& path, uint64_t& value) {
    std::string text;
    if (!ReadText(path, text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

// The kernel gives charge (µAh) or energy (µWh) figures, or only a percentage.
bool ReadCapacity(const std::string& folder, uint64_t& current, uint64_t& maximum) {
    // Both figures must come from the same kind, since a charge divided by an energy means
    // nothing. The percentage is the last resort, with 100 as its maximum so that the caller's
    // formula returns it unchanged.
    for (const char* kind : {"charge", "energy"})
        if (ReadNumber(folder + "/" + kind + "_now", current) &&
            ReadNumber(folder + "/" + kind + "_full", maximum))
            return true;
    maximum = 100;
    return ReadNumber(folder + "/capacity", current);
}

}  // namespace

PowerSourceState ReadPowerState(const char* root) {
    const std::string base = root ? root : "/sys/class/power_supply";
    std::vector<std::string> names;
    if (DIR* dir = opendir(base.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order, and the first match wins, so sorting makes the choice repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string folder = base + "/" + name;
        // A supply without a "present" file counts as present, because a failed open leaves this
        // default in place.
        std::string type, present = "1", status;
        if (!ReadText(folder + "/type", type) || (type != "Battery" && type != "UPS")) continue;
        ReadText(folder + "/present", present);
        if (present != "1") continue;
        PowerSourceState state;
        state.present = true;
        state.charging = ReadText(folder + "/status", status) && status == "Charging";
        uint64_t current = 0, maximum = 0;
        // With 2999 of 4000 this gives 299900 / 4000 = 74, the fraction dropped. A zero maximum is
        // skipped to avoid the division and leaves 0.
        if (ReadCapacity(folder, current, maximum) && maximum != 0)
            state.percent = uint32_t(current * 100 / maximum);
        // The search ends here even when the percentage is unknown; later batteries are not
        // consulted.
        return state;
    }
    return {};
}

}  // namespace Vexmoor::Platform::IOKit
