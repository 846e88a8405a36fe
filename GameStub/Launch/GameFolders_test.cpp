/*
 * Checks the launch's path functions against real folders made under a temporary root, and against
 * bundle paths that exist only as text. The fixture gives each test its own empty versions folder,
 * which the tests fill with build folders. One test passes folder listings by hand to control
 * their order, while the next lets FindGameBuild read the disk itself. The bundle location reaches
 * GetGameFolderPath through a stub hook, which stays installed until the fixture's destructor
 * resets it.
 */
#include "GameStub/Launch/GameFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "GameStub/Launch/StubHooks.h"

namespace {

namespace fs = std::filesystem;
using namespace GameStub;

// Bundle() reads this string at each call, so a test moves the bundle by assigning here, without
// installing the hook again.
std::string g_bundle;
std::string Bundle() {
    return g_bundle;
}

class GameFoldersTest : public testing::Test {
protected:
    GameFoldersTest() {
        // mkdtemp writes the unique name over the six X's, so the pattern has to be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "gamefoldersXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        // The trailing slash matters: the expected paths are formed by appending the build's name
        // directly.
        versions_ = (root_ / "Versions").string() + "/";
        fs::create_directories(versions_);
    }
    ~GameFoldersTest() override {
        SetStubHooks({});
        fs::remove_all(root_);
    }
    void Build(const std::string& name) { fs::create_directories(fs::path(versions_) / name / "TX2.app"); }

    fs::path root_;
    std::string versions_;
};

TEST_F(GameFoldersTest, TheNewestBuildWinsInAnyListingOrder) {
    for (const char* name : {"Base00041", "Base00042", "base00043", "Base0044", "Base00042-old", "Base00045",
                             "Base00046", "Basexxxxx", "Other0050"})
        Build(name);
    // The folder has to go first, since a file cannot be opened for writing where a folder of that
    // name stands.
    fs::remove_all(fs::path(versions_) / "Base00045" / "TX2.app");           // no application
    std::ofstream(fs::path(versions_) / "Base00045" / "TX2.app") << "file";  // a plain file of that name
    fs::remove_all(fs::path(versions_) / "Base00046" / "TX2.app");
    // Base00042 and Base00042-old both count as 42, so swapping them changes the winner; swapping
    // 41 and 42 does not.
    const struct {
        std::vector<std::string> entries;
        const char* expected;  // the build folder chosen, "" for none
    } cases[] = {
        {{"Base00041", "Base00042"}, "Base00042"},
        {{"Base00042", "Base00041"}, "Base00042"},
        {{"Base00042", "base00043"}, "base00043"},
        {{"Base00041", "Base0044"}, "Base00041"},  // 8 characters: ignored
        {{"Base00042", "Base00042-old"}, "Base00042-old"},
        {{"Base00042-old", "Base00042"}, "Base00042"},
        {{"Base00041", "Base00045", "Base00046"}, "Base00041"},
        {{"Basexxxxx"}, "Basexxxxx"},  // build 0, only while nothing is better
        {{"Basexxxxx", "Base00041"}, "Base00041"},
        {{"Other0050", "Base00045"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        const std::string expected = *c.expected ? versions_ + c.expected + "/TX2.app" : "";
        EXPECT_EQ(PickNewestBuild(versions_, c.entries), expected) << c.expected;
    }
}

TEST_F(GameFoldersTest, FindGameBuildReadsTheFolderOrAsksForOneBuild) {
    // The marker text shows that a search finding nothing leaves the caller's buffer alone.
    char out[kPathSize] = "untouched";
    EXPECT_EQ(FindGameBuild(-1, versions_.c_str(), out), 0);
    EXPECT_STREQ(out, "untouched");
    Build("Base00041");
    Build("Base00042");
    EXPECT_EQ(FindGameBuild(-1, versions_.c_str(), out), 1);
    EXPECT_EQ(std::string(out), versions_ + "Base00042/TX2.app");
    EXPECT_EQ(FindGameBuild(42, versions_.c_str(), out), 1);
    EXPECT_EQ(std::string(out), versions_ + "Base00042/TX2.app");
    EXPECT_EQ(FindGameBuild(41, versions_.c_str(), out), 1);
    EXPECT_EQ(std::string(out), versions_ + "Base00041/TX2.app");
    EXPECT_EQ(FindGameBuild(43, versions_.c_str(), out), 0);
    EXPECT_EQ(FindGameBuild(-1, (root_ / "Nowhere/").c_str(), out), 0);
    EXPECT_EQ(FindGameBuild(-1, "", out), 0);
    // A path that would not fit the launch's buffers is no build.
    const std::string deep = versions_ + std::string(240, 'd') + "/";
    // The folder really exists, so only length can rule it out: 240 letters, a slash and the 17
    // characters of "Base00050/TX2.app" make 258 before the root's own path is added. A single
    // name of 240 still fits the usual 255-byte limit.
    fs::create_directories(fs::path(deep) / "Base00050" / "TX2.app");
    EXPECT_EQ(FindGameBuild(-1, deep.c_str(), out), 0);
    EXPECT_EQ(FindGameBuild(50, deep.c_str(), out), 0);
}

TEST_F(GameFoldersTest, TheGameFolderIsTheOneHoldingTheStubsBundle) {
    StubHooks hooks;
    hooks.mainBundlePath = &Bundle;
    SetStubHooks(hooks);
    g_bundle = "/games/Tharvex II/Tharvex II.app";
    // Level 0 drops "Tharvex II.app", level 1 also drops "Tharvex II", and -1 drops nothing, which
    // leads inside the bundle.
    const struct {
        int levels;
        const char* name;
        const char* expected;
    } cases[] = {
        {0, "Versions", "/games/Tharvex II/Versions/"},
        {1, "Versions", "/games/Versions/"},
        {-1, "Support", "/games/Tharvex II/Tharvex II.app/Support/"},
        {0, nullptr, "/games/Tharvex II/"},
    };
    char out[kPathSize];
    for (const auto& c : cases) {
        EXPECT_EQ(GetGameFolderPath(out, c.levels, c.name), 1);
        EXPECT_STREQ(out, c.expected);
    }
    // A bundle at the file system's root still names absolute folders.
    const struct {
        const char* bundle;
        int levels;
        const char* expected;
    } rootCases[] = {
        {"/Tharvex II.app", 1, "/Versions/"},
        {"/Tharvex II.app", 0, "/Versions/"},
        {"/games/Tharvex II.app", 1, "/Versions/"},
        {"/games/Tharvex II.app", 0, "/games/Versions/"},
    };
    // With "/Tharvex II.app", level 1 asks for two removals where one component exists; the result
    // stays at the root, the same as level 0.
    for (const auto& c : rootCases) {
        g_bundle = c.bundle;
        EXPECT_EQ(GetGameFolderPath(out, c.levels, "Versions"), 1);
        EXPECT_STREQ(out, c.expected) << c.bundle << " at level " << c.levels;
    }
    // The buffer still holds the last loop's path, so an empty string afterwards proves that the
    // oversized result cleared it.
    g_bundle = "/" + std::string(300, 'g') + "/Tharvex II.app";
    GetGameFolderPath(out, 0, "Versions");
    EXPECT_STREQ(out, "");
}

// Null and empty paths are part of the contract: both answer false.
TEST(PathExists, FilesAndFoldersExist) {
    EXPECT_TRUE(PathExists("/tmp"));
    EXPECT_TRUE(PathExists("/bin/sh"));
    EXPECT_FALSE(PathExists("/nonexistent/x"));
    EXPECT_FALSE(PathExists(""));
    EXPECT_FALSE(PathExists(nullptr));
}

}  // namespace
