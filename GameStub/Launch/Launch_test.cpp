// LaunchOrHandOver in this process, with the alert recorded: the secondary result of each failure,
// the autotest option, and the alert's localised text.
#include "GameStub/Launch/Launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "GameStub/Launch/IpcBlock.h"
#include "GameStub/Launch/LaunchTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace GameStub;

std::string g_bundle;
std::vector<std::string> g_alerts;
pid_t g_startedPid = 0;

std::string Bundle() {
    return g_bundle;
}
void RecordAlert(const std::string& text) {
    g_alerts.push_back(text);
}
bool Start(const std::string&, const std::vector<std::string>&, pid_t* pid) {
    *pid = g_startedPid;
    return g_startedPid != 0;
}

class LaunchTest : public testing::Test {
protected:
    LaunchTest() : name_(GameStubTest::UniqueBlockName()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "launchXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        g_bundle = (root_ / "Tharvex II.app").string();
        fs::create_directories(root_ / "Versions");
        StubHooks hooks;
        hooks.blockName = name_.c_str();
        hooks.mainBundlePath = &Bundle;
        hooks.showAlert = &RecordAlert;
        hooks.startApplication = &Start;
        SetStubHooks(hooks);
        g_alerts.clear();
        g_startedPid = 0;
    }
    ~LaunchTest() override {
        SetStubHooks({});
        shm_unlink(("/" + name_).c_str());
        fs::remove_all(root_);
    }

    std::string name_;
    fs::path root_;
};

TEST_F(LaunchTest, EachFailureHasItsResultAndAlertUnlessTheAutoTestOptionIsLast) {
    const struct {
        const char* commandLine;
        bool withBuild;  // a build whose start fails
        int32_t expected;
        const char* alert;  // null: none
    } cases[] = {
        {"a", false, kLaunchNoBuild, kTryAgainText},
        {"a\n--AutoTest", false, 2003, nullptr},
        {"a\n-autotestx", false, kLaunchNoBuild, kTryAgainText},
        {"-autotest\nb", false, kLaunchNoBuild, kTryAgainText},
        {"a", true, kLaunchStartFailed, kMissingFilesText},
        {"-autotest", true, 2004, nullptr},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "Versions");
        fs::create_directories(root_ / "Versions");
        if (c.withBuild) fs::create_directories(root_ / "Versions" / "Base00042" / "TX2.app");
        g_alerts.clear();
        EXPECT_EQ(LaunchOrHandOver(c.commandLine), c.expected) << c.commandLine;
        if (c.alert)
            EXPECT_EQ(g_alerts, std::vector<std::string>{c.alert}) << c.commandLine;
        else
            EXPECT_TRUE(g_alerts.empty()) << c.commandLine;
        EXPECT_FALSE(GameStubTest::NameExists(name_));  // closed as the only user
    }
}

TEST_F(LaunchTest, TheAlertTextComesFromTheBundlesSwitcherTable) {
    const fs::path table =
        root_ / "Tharvex II.app" / "Contents" / "Resources" / "fr.lproj" / "Switcher.strings";
    fs::create_directories(table.parent_path());
    std::ofstream(table) << "\"An error occurred starting Tharvex II.  Please try again.\" = \"Erreur.\";\n";
    const char* saved = getenv("LANGUAGE");
    const std::string language = saved ? saved : "";
    setenv("LANGUAGE", "fr", 1);
    EXPECT_EQ(LaunchOrHandOver(""), kLaunchNoBuild);
    EXPECT_EQ(g_alerts, std::vector<std::string>{"Erreur."});
    setenv("LANGUAGE", language.c_str(), 1);
    ShowLaunchErrorAlert(kLaunchHandled);
    ShowLaunchErrorAlert(kLaunchNothingDone);
    EXPECT_EQ(g_alerts.size(), 1u);
}

// What another user (or any program) could leave under the block's name: the stub neither uses it
// nor stops at it, and starts the game itself.
TEST_F(LaunchTest, ABlockThatIsNotTheUsersOwnIsNotUsedAndTheGameStartsWithoutIt) {
    enum class Plant { kOtherOwner, kWrongSize, kWrongLayout };
    const struct {
        Plant plant;
        const char* what;
    } cases[] = {
        {Plant::kOtherOwner, "another user's block"},
        {Plant::kWrongSize, "a block of another size"},
        {Plant::kWrongLayout, "a block whose state no stub writes"},
    };
    fs::create_directories(root_ / "Versions" / "Base00042" / "TX2.app");
    for (const auto& c : cases) {
        const std::string path = "/" + name_;
        shm_unlink(path.c_str());
        const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        if (c.plant == Plant::kOtherOwner) {
            ASSERT_EQ(0, ftruncate(fd, kBlockSize));
            // Only root can give the block away; others plant a block the same check refuses.
            if (fchown(fd, 65534, 65534) != 0) {
                ASSERT_EQ(0, ftruncate(fd, 4096));
            }
        } else if (c.plant == Plant::kWrongSize) {
            ASSERT_EQ(0, ftruncate(fd, 4096));
        } else {
            ASSERT_EQ(0, ftruncate(fd, kBlockSize));
            const int32_t state = 99;
            ASSERT_EQ(ssize_t(sizeof state), pwrite(fd, &state, sizeof state, Block::kState));
        }
        close(fd);
        g_alerts.clear();
        g_startedPid = getpid();  // any live process: the start "succeeded"
        EXPECT_EQ(LaunchOrHandOver("a"), 0) << c.what;
        EXPECT_TRUE(g_alerts.empty()) << c.what;
        EXPECT_TRUE(GameStubTest::NameExists(name_)) << c.what << ": left as it was found";
        shm_unlink(path.c_str());
    }
}

TEST(IpcBlockName, TheDefaultNameCarriesTheUser) {
    SetStubHooks({});
    const std::string name = IpcBlockName();
    EXPECT_EQ(name, std::string("/") + kBlockName + "." + std::to_string(geteuid()));
}

TEST(ProcessLiveness, OnlyRealProcessesAreAlive) {
    EXPECT_TRUE(IsProcessAlive(getpid()));
    EXPECT_TRUE(IsProcessAlive(1));  // alive even where it may not be signalled
    for (pid_t pid : {0, -1, -2}) EXPECT_FALSE(IsProcessAlive(pid)) << pid;
    EXPECT_FALSE(IsProcessAlive(GameStubTest::Processes::Ended()));
    EXPECT_EQ(WaitForProcessExit(0), kNoProcess);
    EXPECT_EQ(WaitForProcessExit(GameStubTest::Processes::Ended()), 0);
}

}  // namespace
