// The built framework as the game uses it: loaded with dlopen, its functions found by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Call0 = int64_t (*)();
using Call1 = int64_t (*)(int64_t);
using Control = int64_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t);

// Thirty-one names, as many as the event kinds 1 to 31 that APMThreadHandleMessage plays. The test
// needs each to resolve and return 0; it does not check their order.
const char* const kEvents[] = {
    "TvAPMOwnBaseUnderAttack",
    "TvAPMAllyBaseUnderAttack",
    "TvAPMOwnUnitUnderAttack",
    "TvAPMAllyUnitUnderAttack",
    "TvAPMBuildingComplete",
    "TvAPMUpgradeComplete",
    "TvAPMTrainingComplete",
    "TvAPMResourceDepleted",
    "TvAPMResourceExhausted",
    "TvAPMSpecializationComplete",
    "TvAPMResearchComplete",
    "TvAPMVeilstepComplete",
    "TvAPMCalldownLaunch",
    "TvAPMMorphComplete",
    "TvAPMSkyhollowStarted",
    "TvAPMSkyhollowCompleted",
    "TvAPMTempoflareExpired",
    "TvAPMAdditionalNymbelBirthed",
    "TvAPMDRIXExpired",
    "TvAPMOwnUnitDied",
    "TvAPMOwnUnitRevived",
    "TvAPMEnemyUnitKilled",
    "TvAPMEnemyBuildingKilled",
    "TvAPMLeaderUnderAttack",
    "TvAPMTownPortal",
    "TvAPMOwnUnitStunned",
    "TvAPMOwnUltimateUsed",
    "TvAPMMercCampTaken",
    "TvAPMMercCampLost",
    "TvAPMBossTaken",
    "TvAPMBossLost",
};

// Walks one whole session through the exported functions: start, a few calls, each event once,
// stop, and a second stop that must report an error.
TEST(FrameworkTest, TheLoadedFrameworkAnswersWithNoDevice) {
    const std::string home = ::testing::TempDir() + "/led-framework-home";
    std::filesystem::create_directories(home);
    // TolvaneAPMSettingsPath builds its path from HOME, so this comes before any call into the
    // library; otherwise the result could depend on the settings of whoever runs the test.
    setenv("HOME", home.c_str(), 1);

    const std::string path = std::string(VEXMOOR_BINARY_DIR) + "/LedPlugin/TvAPMClient.framework/TvAPMClient";
    ASSERT_TRUE(std::filesystem::is_symlink(path));
    ASSERT_TRUE(std::filesystem::is_symlink(std::string(VEXMOOR_BINARY_DIR) +
                                            "/LedPlugin/TvAPMClient.framework/Versions/Current"));
    // RTLD_NOW resolves every function reference at load, so one that is missing fails here with a
    // dlerror text and not in the middle of a later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();

    // Expects rather than asserts, so one run lists every missing name. The null pointers it may
    // return are not called, because the HasFailure check below ends the test first.
    auto find = [&](const char* name) {
        void* symbol = dlsym(library, name);
        EXPECT_NE(symbol, nullptr) << name;
        return symbol;
    };
    const auto control = reinterpret_cast<Control>(find("TvAPMControl"));
    const auto initialize = reinterpret_cast<Call0>(find("TvAPMInitialize"));
    const auto uninitialize = reinterpret_cast<Call0>(find("TvAPMUninitialize"));
    const auto setValue = reinterpret_cast<Call1>(find("TvAPMSetAPMValue"));
    const auto windowsKey = reinterpret_cast<Call1>(find("TvAPMDisableWindowsKey"));
    const auto altTab = reinterpret_cast<Call1>(find("TvAPMDisableAltTabKey"));
    std::vector<Call0> events;
    for (const char* name : kEvents) events.push_back(reinterpret_cast<Call0>(find(name)));
    // Nothing behind the interface is visible.
    EXPECT_EQ(dlsym(library, "gAPMBandCount"), nullptr);
    EXPECT_EQ(dlsym(library, "gSettingsFileFound"), nullptr);
    ASSERT_FALSE(::testing::Test::HasFailure());

    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(control(0, 5, 0, 0, 0), 0);
    EXPECT_EQ(setValue(120), 0);
    EXPECT_EQ(windowsKey(1), 0);
    EXPECT_EQ(altTab(0), 0);
    for (Call0 event : events) EXPECT_EQ(event(), 0);
    EXPECT_EQ(uninitialize(), 0);
    // The service has already ended, so a repeated stop gives this error value and not 0.
    EXPECT_EQ(uninitialize(), -536870195);
    // Kept loaded, as the game does: a leak report then names where its memory came from.
    std::filesystem::remove_all(home);
}

// A game that exits, or unloads the library, without stopping the service ends with its own
// status: the plug-in's threads are stopped before the process or the library goes.
TEST(FrameworkTest, AGameThatEndsWithoutStoppingEndsWithItsOwnStatus) {
    const std::string home = ::testing::TempDir() + "/led-framework-exit-home";
    std::filesystem::create_directories(home);
    const std::string framework =
        std::string(VEXMOOR_BINARY_DIR) + "/LedPlugin/TvAPMClient.framework/TvAPMClient";
    // `how` and `status` go to the helper program as arguments; `expected` is the same status as a
    // number. The values 7 and 3 show that the game's own code comes through, which 0 alone could
    // not.
    const struct {
        const char* how;
        const char* status;
        int expected;
    } cases[] = {{"exit", "0", 0}, {"exit", "7", 7}, {"unload", "0", 0}, {"unload", "3", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.status);
        // The way a process ends is what is tested, so each case needs a process of its own; a
        // crash there becomes a signal reported by waitpid.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("HOME", home.c_str(), 1);
            execl(LED_GAME_WITHOUT_STOP, LED_GAME_WITHOUT_STOP, framework.c_str(), c.how, c.status, nullptr);
            // Reached only when execl fails. 120 is none of the expected values, so the case
            // fails, and _exit skips the exit handlers and buffered output copied from the parent.
            _exit(120);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        // WEXITSTATUS has a meaning only after a normal exit, so this must hold before the status
        // is compared.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(c.expected, WEXITSTATUS(status));
    }
    std::filesystem::remove_all(home);
}

}  // namespace
