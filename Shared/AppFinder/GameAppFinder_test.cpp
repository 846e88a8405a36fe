/*
 * Checks the name parsing, the choice of build and the pruning of GameAppFinder against real
 * folders made in temporary places. Scan cases lay out builds by name, scan from the application's
 * path and compare the chosen number, channel and path. The prune case also sets ages on both
 * sides of the 14 days, then looks at which folders are left on disk.
 */
#include "Shared/AppFinder/GameAppFinder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Shared/AppFinder/testdata/BuildFolder.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Agent::GameAppFinder;
using Vexmoor::File::Testing::TempDir;

using Agent::Testing::BuildFolder;

// Kind and number are judged separately: "Agent.12x" has the retail prefix and so a kind, yet
// gives no number. An unknown middle word such as "foo" counts as retail, and a name ending in its
// dot is build 0.
TEST(VersionFolders, KindsAndNumbersOfNames) {
    struct Case {
        const char* entry;
        int32_t kind;
        int64_t number;
    } cases[] = {
        {"Agent.12", GameAppFinder::kRetail, 12},
        {"Agent.4294967297", GameAppFinder::kRetail, 4294967297},
        {"Agent.beta.99999999999", GameAppFinder::kBeta, 99999999999},
        {"Agent.9223372036854775808", GameAppFinder::kRetail, -1},  // past 64 bits: no build
        {"agent.BETA.14", GameAppFinder::kBeta, 14},
        {"Agent.ptr.13", GameAppFinder::kPublicTest, 13},
        {"Agent.foo.15", GameAppFinder::kRetail, 15},
        {"Agent.", GameAppFinder::kRetail, 0},
        {"Agent.beta.", GameAppFinder::kBeta, 0},
        {"Agent.12x", GameAppFinder::kRetail, -1},
        {"Agents.12", 0, -1},
        {"Other.12", 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind, Agent::VersionFolderKind("Agent", c.entry)) << c.entry;
        EXPECT_EQ(c.number, Agent::VersionFolderNumber("Agent", c.entry)) << c.entry;
    }
    // The name is matched as written, whatever characters it holds.
    EXPECT_EQ(3, Agent::VersionFolderNumber("Game (Test)+", "game (test)+.beta.3"));
    // Unescaped, the dot in "A.e" would match the "x" and give build 3.
    EXPECT_EQ(-1, Agent::VersionFolderNumber("A.e", "Axe.3"));
}

// Decoys numbered 20 to 22 lie above every real build, so a missing check on the application or on
// the folder would show as a wrong number.
TEST(GameAppFinderScan, NewestBuildOfTheAllowedKinds) {
    BuildFolder builds;
    const std::string retail = builds.Add("Agent.12");
    const std::string beta = builds.Add("agent.BETA.14");
    const std::string ptr = builds.Add("Agent.ptr.13");
    builds.Add("Agent.20", "1.0.0.1", true);          // its Agent.app is a file
    fs::create_directories(builds.Path("Agent.21"));  // no application inside
    std::ofstream(builds.Path("Agent.22")) << "a file";
    // The link leads to the folder of build 14, but its number comes from its own name, so it is
    // listed as beta 9.
    fs::create_directory_symlink(builds.Path("agent.BETA.14"), builds.Path("Agent.beta.9"));

    struct Case {
        int32_t allowed;
        int32_t number, kind;
        std::string path;
    } cases[] = {
        {GameAppFinder::kRetail, 12, GameAppFinder::kRetail, retail},
        {GameAppFinder::kBeta, 14, GameAppFinder::kBeta, beta},
        {GameAppFinder::kPublicTest, 13, GameAppFinder::kPublicTest, ptr},
        {GameAppFinder::kRetail | GameAppFinder::kPublicTest, 13, GameAppFinder::kPublicTest, ptr},
        {-1, 14, GameAppFinder::kBeta, beta},
    };
    // A new finder for each mask, because the chosen build is kept in the object. With -1 all
    // channels compete and the highest number, beta 14, wins.
    for (const Case& c : cases) {
        GameAppFinder finder(c.allowed);
        finder.Scan(builds.Application().c_str());
        ASSERT_TRUE(finder.Found()) << c.allowed;
        EXPECT_EQ(c.number, finder.GetNumber()) << c.allowed;
        EXPECT_EQ(c.kind, finder.GetKind()) << c.allowed;
        EXPECT_EQ(c.path, finder.GetPath()) << c.allowed;
    }
    GameAppFinder all(-1);
    all.Scan(builds.Application().c_str());
    EXPECT_EQ(4u, all.Builds().size());  // 9 (through the link), 12, 13, 14
    EXPECT_EQ(1u, all.Builds().count(9));

    GameAppFinder none(GameAppFinder::kRetail);
    // A null path leaves the finder as built, so nothing is found and the prune has nothing to do,
    // which counts as success.
    none.Scan(nullptr);
    EXPECT_FALSE(none.Found());
    EXPECT_TRUE(none.PruneOldBuilds());
}

// The Switcher starts the newest build: one numbered past 32 bits is newer than "Agent.2040", and
// one whose number does not fit 64 bits is passed over and reported, never read as another build.
TEST(GameAppFinderScan, BuildNumbersAreSixtyFourBits) {
    BuildFolder builds;
    builds.Add("Agent.2040");
    // 4294967297 is 2^32 + 1: cut to 32 bits it would read as 1 and lose to 2040.
    const std::string large = builds.Add("Agent.4294967297");
    // This one is 2^64 + 1, which would wrap round to 1 in 64 bits.
    builds.Add("Agent.18446744073709551617");
    GameAppFinder finder(GameAppFinder::kRetail);
    finder.Scan(builds.Application().c_str());
    EXPECT_EQ(4294967297, finder.GetNumber());
    EXPECT_EQ(large, finder.GetPath());
    EXPECT_EQ(2u, finder.Builds().size());
    EXPECT_EQ(finder.Skipped(), std::vector<std::string>{builds.Path("Agent.18446744073709551617")});
}

TEST(GameAppFinderScan, TooLongAPathIsNotTakenButIsListed) {
    TempDir dir;
    // A deep folder for the stored application, so that a version folder's name can pad the path
    // of its application to exactly 1023 characters.
    fs::path folder = dir.path();
    while (folder.string().size() < 800) folder /= std::string(100, 'd');
    // What is left for digits once the folder, "Agent." and "/Agent.app" are counted. For a folder
    // of 800 characters that is 1023 - 807 - 10 = 206.
    const std::size_t digits = 1023 - (folder / "Agent.").string().size() - std::string("/Agent.app").size();
    // Keeps "Agent." plus the digits within the 255 bytes common file systems allow for one name.
    ASSERT_LT(digits, 250u);
    BuildFolder::WriteVersion(folder / "Agent.ptr.3" / "Agent.app", "1.0.0.3");
    // Zeros pad the name without changing its value: the build is still 7.
    const fs::path longApp = folder / ("Agent." + std::string(digits - 1, '0') + "7") / "Agent.app";
    BuildFolder::WriteVersion(longApp, "1.0.0.7");
    ASSERT_EQ(1023u, longApp.string().size());
    GameAppFinder finder(-1);
    finder.Scan((folder / "Agent.app").c_str());
    // Build 7 is higher but its path is one character over the limit, so 3 is chosen while 7 stays
    // in the list.
    EXPECT_EQ(3, finder.GetNumber());
    EXPECT_EQ(1u, finder.Builds().count(7));
}

TEST(GameAppFinderPrune, OnlyOldBuildsOfTheNewestKindBeyondTheTwoNewestGo) {
    BuildFolder builds;
    // One day to either side of the 14-day limit.
    const std::chrono::hours fifteenDays(24 * 15), thirteenDays(24 * 13);
    for (const char* name : {"Agent.10", "Agent.11", "Agent.12", "Agent.13"})
        builds.Age(builds.Add(name), fifteenDays);
    // Third or later by number, so only its age of 13 days can save it.
    builds.Age(builds.Add("Agent.9"), thirteenDays);
    builds.Age(builds.Add("Agent.beta.5"), fifteenDays);
    GameAppFinder finder(-1);
    finder.Scan(builds.Application().c_str());
    // The newest build is retail, which makes retail the channel to prune.
    ASSERT_EQ(13, finder.GetNumber());
    ASSERT_TRUE(finder.PruneOldBuilds());
    struct Case {
        const char* folder;
        bool kept;
    } cases[] = {{"Agent.13", true},  {"Agent.12", true}, {"Agent.11", false},
                 {"Agent.10", false}, {"Agent.9", true},  {"Agent.beta.5", true}};
    // 13 and 12 stay as the two newest although they are 15 days old; 11 and 10 go; beta 5 is just
    // as old but belongs to another channel.
    for (const Case& c : cases) EXPECT_EQ(c.kept, fs::exists(builds.Path(c.folder))) << c.folder;
}

}  // namespace
