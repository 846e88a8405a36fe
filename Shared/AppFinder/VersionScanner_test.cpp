/*
 * Checks VersionScanner's name matching on plain strings, and its scan on real folders. Each scan
 * case mixes valid builds with entries that must lose, mostly ones with higher numbers, so that a
 * dropped check changes the result. The last case sits exactly on the path length limit.
 */
#include "Shared/AppFinder/VersionScanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Shared/AppFinder/testdata/BuildFolder.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Agent::VersionScanner;
using Agent::Testing::BuildFolder;

// Unlike the channel-aware finder, a middle word rules a name out: "Agent.beta.14" gives -1. The
// largest signed 64-bit value is still a build, and one more is not.
TEST(VersionScannerNames, OnlyTheNameADotAndDigitsAreABuild) {
    struct Case {
        const char* name;
        const char* entry;
        int64_t number;
    } cases[] = {
        {"Agent", "Agent.12", 12},
        {"Agent", "Agent.4294967297", 4294967297},
        {"Agent", "Agent.99999999999", 99999999999},
        {"Agent", "Agent.9223372036854775807", INT64_MAX},
        {"Agent", "Agent.9223372036854775808", -1},  // does not fit: no build, never another one
        {"Agent", "agent.12", 12},
        {"Agent", "Agent.", 0},
        {"Agent", "Agent.beta.14", -1},
        {"Agent", "Agent.12x", -1},
        {"Agent", "Agents.12", -1},
        {"Game (Test)+", "game (test)+.3", 3},  // the name is matched as written
        {"A.e", "Axe.3", -1},
        {"A.e", "A.e.3", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.number, Agent::VersionScannerNumber(c.name, c.entry)) << c.entry;
}

TEST(VersionScannerScan, TheHighestBuildHoldingTheApplication) {
    BuildFolder builds;
    builds.Add("Agent.7");
    // The lower-case name must match, and the path must come back with the case found on disk.
    const std::string twelve = builds.Add("agent.12");
    builds.Add("Agent.beta.30");                      // a channel folder is no build here
    builds.Add("Agent.20", "1.0.0.1", true);          // its Agent.app is a file
    fs::create_directories(builds.Path("Agent.21"));  // no application inside
    std::ofstream(builds.Path("Agent.22")) << "a file";
    VersionScanner scanner;
    scanner.Scan(builds.Application().c_str());
    ASSERT_TRUE(scanner.Found());
    EXPECT_EQ(12, scanner.GetNumber());
    EXPECT_EQ(twelve, scanner.GetPath());

    VersionScanner none;
    none.Scan(nullptr);
    EXPECT_FALSE(none.Found());
    EXPECT_EQ(-1, none.GetNumber());
    BuildFolder empty;
    // The same scanner goes on to a folder without builds; the null scan before it left nothing
    // behind.
    none.Scan(empty.Application().c_str());
    EXPECT_FALSE(none.Found());
}

// Numbers past 32 bits are builds like any other; one past 64 bits is passed over and reported.
TEST(VersionScannerScan, BuildNumbersAreSixtyFourBits) {
    BuildFolder builds;
    builds.Add("Agent.2040");
    // 2^32 + 1, which would read as 1 if cut to 32 bits and lose to 2040.
    const std::string large = builds.Add("Agent.4294967297");
    // Twenty digits, while the largest signed 64-bit number has nineteen.
    builds.Add("Agent.99999999999999999999");
    VersionScanner scanner;
    scanner.Scan(builds.Application().c_str());
    EXPECT_EQ(4294967297, scanner.GetNumber());
    EXPECT_EQ(large, scanner.GetPath());
    EXPECT_EQ(scanner.Skipped(), std::vector<std::string>{builds.Path("Agent.99999999999999999999")});
}

TEST(VersionScannerScan, TooLongAPathIsNotTaken) {
    Vexmoor::File::Testing::TempDir dir;
    fs::path folder = dir.path();
    while (folder.string().size() < 800) folder /= std::string(100, 'd');
    // Digits that bring the application's path to 1023 characters: a folder of 800 leaves 1023 -
    // 807 - 10 = 206.
    const std::size_t digits = 1023 - (folder / "Agent.").string().size() - std::string("/Agent.app").size();
    ASSERT_LT(digits, 250u);
    // A short path to fall back on: if the limit were one character too strict, 3 would be chosen
    // instead of 5.
    BuildFolder::WriteVersion(folder / "Agent.3" / "Agent.app", "1.0.0.3");
    // 1022 characters are taken, 1023 are not.
    const fs::path longest = folder / ("Agent." + std::string(digits - 2, '0') + "5") / "Agent.app";
    // One more zero than the path above, with the higher build, so only the length limit keeps 7
    // from winning.
    const fs::path tooLong = folder / ("Agent." + std::string(digits - 1, '0') + "7") / "Agent.app";
    ASSERT_EQ(1022u, longest.string().size());
    ASSERT_EQ(1023u, tooLong.string().size());
    BuildFolder::WriteVersion(longest, "1.0.0.5");
    BuildFolder::WriteVersion(tooLong, "1.0.0.7");
    VersionScanner scanner;
    scanner.Scan((folder / "Agent.app").c_str());
    EXPECT_EQ(5, scanner.GetNumber());
    EXPECT_EQ(longest.string(), scanner.GetPath());
}

}  // namespace
