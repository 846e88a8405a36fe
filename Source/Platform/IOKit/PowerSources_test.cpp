// Power sources read from a power-supply folder tree made by the test.
#include "Platform/IOKit/PowerSources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using Files = std::map<std::string, std::string>;

// Builds one folder per source and one file per entry, and returns the new root. An empty map
// gives an empty root, which is the "no sources" case. Each text gets a newline, as sysfs files
// have, so the reader's trimming is used too.
std::string MakeTree(const std::map<std::string, Files>& sources) {
    std::string pattern = (std::filesystem::temp_directory_path() / "power-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    for (const auto& [name, files] : sources) {
        EXPECT_EQ(system(("mkdir -p '" + root + "/" + name + "'").c_str()), 0);
        for (const auto& [file, text] : files) std::ofstream(root + "/" + name + "/" + file) << text << "\n";
    }
    return root;
}

TEST(PowerSources, TheFirstPresentBatteryOrUpsGivesTheState) {
    using Vexmoor::Platform::IOKit::ReadPowerState;
    // Files left out of a tree matter as much as those in it: "energy figures" has no "present"
    // file and still counts as present, and "percentage only" has no "status" and so is not
    // charging. In "charge figures" the mains folder sorts first and must be passed over by its
    // type. "absent first" skips BAT0 for its "0" and takes 60 from BAT1.
    struct Case {
        const char* what;
        std::map<std::string, Files> tree;
        bool present, charging;
        uint32_t percent;
    } const cases[] = {
        {"no sources", {}, false, false, 0},
        {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, false, false, 0},
        {"charge figures",
         {{"AC", {{"type", "Mains"}}},
          {"BAT0",
           {{"type", "Battery"},
            {"present", "1"},
            {"status", "Charging"},
            {"charge_now", "2999"},
            {"charge_full", "4000"}}}},
         true,
         true,
         74},
        {"energy figures",
         {{"BAT0",
           {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "50"}, {"energy_full", "200"}}}},
         true,
         false,
         25},
        {"percentage only", {{"BAT1", {{"type", "Battery"}, {"capacity", "88"}}}}, true, false, 88},
        {"zero maximum",
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "5"}, {"charge_full", "0"}}}},
         true,
         false,
         0},
        {"absent first",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "10"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "60"}}}},
         true,
         false,
         60},
    };
    for (const Case& c : cases) {
        // The temporary root string lives until the end of this statement, so the pointer stays
        // good for the whole read.
        const auto state = ReadPowerState(MakeTree(c.tree).c_str());
        EXPECT_EQ(state.present, c.present) << c.what;
        EXPECT_EQ(state.charging, c.charging) << c.what;
        EXPECT_EQ(state.percent, c.percent) << c.what;
    }
}

}  // namespace
