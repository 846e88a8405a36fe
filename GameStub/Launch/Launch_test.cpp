// LaunchOrHandOver in this process, with the alert recorded: the secondary result of each failure,
// the autotest option, and the alert's localised text.
#include "GameStub/Launch/Launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "GameStub/Launch/IpcBlock.h"
#include "GameStub/Launch/LaunchTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace GameStub;

// The hooks are plain function pointers and cannot carry state, so what they answer or record is
// kept in these globals, which the fixture sets afresh for each test.
std::string g_bundle;
std::vector<std::string> g_alerts;
pid_t g_startedPid = 0;

std::string Bundle() {
    return g_bundle;
}
void RecordAlert(const std::string& text) {
    g_alerts.push_back(text);
}
// Starts nothing. With g_startedPid at 0 the start counts as failed; any other value is handed
// back as the pid of a started game.
bool Start(const std::string&, const std::vector<std::string>&, pid_t* pid) {
    *pid = g_startedPid;
    return g_startedPid != 0;
}

// Gives each test its own game folder, block name and hooks, so that no real game, block or alert
// is involved.
class LaunchTest : public testing::Test {
protected:
    LaunchTest() : name_(GameStubTest::UniqueBlockName()) {
        // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
        std::string pattern = (std::filesystem::temp_directory_path() / "launchXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        g_bundle = (root_ / "Tharvex II.app").string();
        fs::create_directories(root_ / "Versions");
        StubHooks hooks;
        // The hooks keep only a pointer into name_, which is why the destructor clears them before
        // the member goes.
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

// The option counts only as the whole last line, in any case and with one or two dashes.
// "a\n--AutoTest" without a build gives 3 + 2000 = 2003 and no alert, while "-autotest\nb" has it
// first and gives a plain 3 with the alert.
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
        // Versions is emptied for each row, so a build made for one row cannot turn the next row's
        // 3 into a 4.
        fs::remove_all(root_ / "Versions");
        fs::create_directories(root_ / "Versions");
        // An empty TX2.app folder is enough to be picked as a build. The start then fails because
        // g_startedPid is still 0, which gives 4.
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
    // The key must match kTryAgainText to the letter, including the two spaces after the full
    // stop.
    std::ofstream(table) << "\"An error occurred starting Tharvex II.  Please try again.\" = \"Erreur.\";\n";
    // Copied into a string at once, since the setenv below may invalidate the pointer getenv
    // returned.
    const char* saved = getenv("LANGUAGE");
    const std::string language = saved ? saved : "";
    setenv("LANGUAGE", "fr", 1);
    EXPECT_EQ(LaunchOrHandOver(""), kLaunchNoBuild);
    EXPECT_EQ(g_alerts, std::vector<std::string>{"Erreur."});
    setenv("LANGUAGE", language.c_str(), 1);
    // Neither of these results has an alert, so the count stays at the one recorded above.
    ShowLaunchErrorAlert(kLaunchHandled);
    ShowLaunchErrorAlert(kLaunchNothingDone);
    EXPECT_EQ(g_alerts.size(), 1u);
}

// What another user (or any program) could leave under the block's name: the stub neither uses it
// nor stops at it, and starts the game itself.
TEST_F(LaunchTest, ABlockThatIsNotTheUsersOwnIsNotUsedAndTheGameStartsWithoutIt) {
    enum class Plant { kOtherOwner, kWrongSize, kWrongLayout, kFolder, kLink };
    const struct {
        Plant plant;
        const char* what;
    } cases[] = {
        {Plant::kOtherOwner, "another user's block"},
        {Plant::kWrongSize, "a block of another size"},
        {Plant::kWrongLayout, "a block whose state no stub writes"},
        {Plant::kFolder, "a folder"},
        {Plant::kLink, "a link to a block"},
    };
    // With a build present and a start that succeeds, a result of 0 shows that the refused block
    // did not stop the launch.
    fs::create_directories(root_ / "Versions" / "Base00042" / "TX2.app");
    // On Linux a shared-memory object is a file in /dev/shm, so ordinary file calls can put a
    // folder or a link under the block's name, which shm_open cannot create.
    const fs::path shared = fs::path("/dev/shm") / name_;
    const fs::path linked = fs::path("/dev/shm") / (name_ + "-linked");
    for (const auto& c : cases) {
        const std::string path = "/" + name_;
        shm_unlink(path.c_str());
        if (c.plant == Plant::kFolder || c.plant == Plant::kLink) {
            if (c.plant == Plant::kFolder) {
                ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
            } else {
                // The link's target is the user's own and has the right size, so the link itself
                // is the only ground for refusing it.
                const int fd = shm_open(("/" + linked.filename().string()).c_str(), O_RDWR | O_CREAT, 0600);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(0, ftruncate(fd, kBlockSize));
                close(fd);
                ASSERT_EQ(symlink(linked.c_str(), shared.c_str()), 0);
            }
            g_alerts.clear();
            // This process never acknowledges and does not end, so the call returns only because a
            // game started without a block is not waited for.
            g_startedPid = getpid();
            EXPECT_EQ(LaunchOrHandOver("a"), 0) << c.what;
            EXPECT_TRUE(g_alerts.empty()) << c.what;
            // symlink_status looks at the link itself; a check that followed it would pass or fail
            // on the target instead.
            EXPECT_TRUE(fs::exists(fs::symlink_status(shared))) << c.what << ": left as it was found";
            fs::remove(shared);
            fs::remove(linked);
            continue;
        }
        // O_EXCL makes the test fail here if an object from an earlier case is still under the
        // name.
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
            // Owner and size are right in this case, so only the state value can give the block
            // away.
            const int32_t state = 99;
            ASSERT_EQ(ssize_t(sizeof state), pwrite(fd, &state, sizeof state, Block::kState));
        }
        close(fd);
        g_alerts.clear();
        g_startedPid = getpid();  // any live process: the start "succeeded"
        EXPECT_EQ(LaunchOrHandOver("a"), 0) << c.what;
        EXPECT_TRUE(g_alerts.empty()) << c.what;
        // Unlike the stub's own block, which is gone after a launch as its only user, a refused
        // one must keep its name.
        EXPECT_TRUE(GameStubTest::NameExists(name_)) << c.what << ": left as it was found";
        shm_unlink(path.c_str());
    }
}

TEST(IpcBlockName, TheDefaultNameCarriesTheUser) {
    SetStubHooks({});
    const std::string name = IpcBlockName();
    EXPECT_EQ(name, std::string("/") + kBlockName + "." + std::to_string(geteuid()));
}

// For kill(), 0 and negative numbers address process groups or all processes, so a bare signal
// test could take them for live ones.
TEST(ProcessLiveness, OnlyRealProcessesAreAlive) {
    EXPECT_TRUE(IsProcessAlive(getpid()));
    EXPECT_TRUE(IsProcessAlive(1));  // alive even where it may not be signalled
    for (pid_t pid : {0, -1, -2}) EXPECT_FALSE(IsProcessAlive(pid)) << pid;
    EXPECT_FALSE(IsProcessAlive(GameStubTest::Processes::Ended()));
    EXPECT_EQ(WaitForProcessExit(0), kNoProcess);
    EXPECT_EQ(WaitForProcessExit(GameStubTest::Processes::Ended()), 0);
    // One that has ended but is not reaped yet has ended all the same.
    const pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    // The child ends at a moment of its own, hence the polling. It must stay unreaped until the
    // last check, because waitpid would free the pid and leave no ended process to test.
    ASSERT_TRUE(GameStubTest::WaitFor([&] { return !IsProcessAlive(zombie); }));
    EXPECT_EQ(ProcessStartStamp(zombie), 0u);
    EXPECT_EQ(WaitForProcessExit(zombie), 0);
    waitpid(zombie, nullptr, 0);
}

// A pid is its process only with the start it had: a later process under the same pid is another.
TEST(ProcessLiveness, AProcessIsKnownByItsStart) {
    GameStubTest::Processes processes;
    const pid_t live = processes.Live();
    const uint32_t stamp = ProcessStartStamp(live);
    EXPECT_NE(stamp, 0u);
    // The stamp depends on the start alone, so reading it again later gives the same number.
    EXPECT_EQ(ProcessStartStamp(live), stamp);
    EXPECT_TRUE(IsSameProcess(live, stamp));
    EXPECT_TRUE(IsSameProcess(live, 0));  // start not known: the pid alone
    // A stamp one higher plays the later process that was given the same pid.
    EXPECT_FALSE(IsSameProcess(live, stamp + 1));
    const pid_t ended = GameStubTest::Processes::Ended();
    EXPECT_EQ(ProcessStartStamp(ended), 0u);
    // A stamp of 0 drops only the comparison of starts; the pid must still name a live process.
    EXPECT_FALSE(IsSameProcess(ended, 0));
    processes.End(live);
    EXPECT_FALSE(IsSameProcess(live, stamp));
}

}  // namespace
