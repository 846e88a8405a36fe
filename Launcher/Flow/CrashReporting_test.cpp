/*
 * Checks where the crash reporter is looked for, first on plain path strings and then by running
 * the real set-up over a temporary folder tree and reading back the installed configuration.
 */
#include "Launcher/Flow/CrashReporting.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Launcher/Core/Paths.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"
#include "System/Debug/StackCrawl.h"

namespace {

namespace fs = std::filesystem;

TEST(CrashReporting, ReporterFolderBesideTheClientFolder) {
    // The second case ends in a slash, which must not count as a component; the third runs out of
    // components after two cuts and still has to give an absolute path.
    struct Case {
        const char* app;
        const char* folder;
    } cases[] = {
        {"/Users/Shared/Orvalis/Client/Vexmoor Launcher.app", "/Users/Shared/Orvalis/Agent"},
        {"/Users/Shared/Orvalis/Client/Vexmoor Launcher.app/", "/Users/Shared/Orvalis/Agent"},
        {"/Client/Vexmoor Launcher.app", "/Agent"},
    };
    for (const Case& c : cases) EXPECT_EQ(Kestrin::GetCrashReporterFolder(c.app), c.folder) << c.app;
}

// The launcher's own id and build, and the reporter bundle in the Agent's folder beside the
// launcher's installed place.
TEST(CrashReporting, SetUpFindsTheReporterBesideTheLauncher) {
    LocalAgentTest::ScopedFolderRoot root;
    const fs::path agent = root.Shared() / "Orvalis" / "Agent";
    LocalAgentTest::MakeBundle(agent / "Faultmark.app", "/bin/true", "Faultmark");
    // The launcher's path must already lie under the temporary root, or the reporter made above
    // would not be beside it and the last check would mean nothing.
    ASSERT_EQ(fs::path(Kestrin::GetClientAppPath()),
              root.Shared() / "Orvalis" / "Client" / "Vexmoor Launcher.app");
    Kestrin::SetUpCrashReporting();
    const System_StackCrawl::ReporterConfig* config = System_StackCrawl::GetReporterConfig();
    ASSERT_NE(config, nullptr);
    // The id and build repeat the values written in CrashReporting.cpp and change together with
    // them.
    EXPECT_EQ(config->programId, System_StackCrawl::MakeProgramId(14, 3));
    EXPECT_EQ(config->buildNumber, 1974);
    EXPECT_STREQ(config->programName, program_invocation_short_name);
    EXPECT_EQ(fs::path(config->reporterPath), agent / "Faultmark.app" / "Contents" / "MacOS" / "Faultmark");
}

}  // namespace
