/*
 * Runs RegisterCrashReporter against made-up bundles in a scratch folder and reads back the
 * settings the crash library holds. The checks run in a forked child and come back as its exit
 * code, because a failed EXPECT there would be recorded only in the child's memory. Zero means
 * that all of them held.
 */
#include "Bootstrapper/Setup/CrashReporterSetup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Bootstrapper/Setup/Locator.h"
#include "System/Debug/StackCrawl.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using SetupTest::ScratchFolder;

// The handler is installed for the whole process: each case runs in a child of its own, whose
// exit code names the first check that failed.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    // _exit ends the child at once, so it neither returns into the test runner nor runs the
    // parent's exit handlers a second time.
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus its number, such as 139 for signal 11, well apart
    // from the checks' codes 10 to 20.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Lays out a setup bundle of build 321 and an agent folder that at first holds only "Faultmark
// D.app", the second name looked for.
class CrashReporter : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "2.0.0.321");
        SetupTest::WriteFile(scratch_ / "Disc/Launcher.db", "enUS");
        agent_ = scratch_ / "Orvalis/Agent";
        // A stand-in reporter: a bundle whose executable exists.
        SetupTest::MakeBundle(agent_ + "/Faultmark D.app", "1.0.0.1", "Faultmark D");
    }
    ScratchFolder scratch_;
    std::string bundle_, agent_;
};

TEST_F(CrashReporter, InstallTakesTheFirstReporterAndRefreshUpdatesOnlyItsPath) {
    const std::string debug = agent_ + "/Faultmark D.app/Contents/MacOS/Faultmark D";
    const std::string release = agent_ + "/Faultmark.app/Contents/MacOS/Faultmark";
    const int code = InChild([&] {
        Locator locator(bundle_);
        locator.SetOrvalisFolder(scratch_ / "Orvalis");
        locator.Resolve();
        RegisterCrashReporter(locator, kCrashReporterInstall);
        // Points at the library's own settings, so the later checks see changes without fetching
        // it again.
        const System_StackCrawl::ReporterConfig* config = System_StackCrawl::GetReporterConfig();
        if (std::string(config->programName) != "Vexmoor Setup") return 10;
        if (config->programId != System_StackCrawl::MakeProgramId(15, 0)) return 11;
        if (config->buildNumber != 321) return 12;
        if (config->reporterPath != debug) return 13;
        // The release reporter arrives with the next extraction: it wins, and only the path moves.
        SetupTest::MakeBundle(agent_ + "/Faultmark.app", "1.0.0.1", "Faultmark");
        // The case does not call RegisterCrashReporter here: Recompute itself must bring the new
        // path into the handler.
        locator.Recompute();
        if (config->reporterPath != release) return 14;
        if (config->buildNumber != 321 || std::string(config->programName) != "Vexmoor Setup") return 15;
        // No reporter left: the path empties.
        SetupTest::fs::remove_all(agent_);
        RegisterCrashReporter(locator, kCrashReporterRefresh);
        if (config->reporterPath[0] != '\0') return 16;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(CrashReporter, BundleWithoutVersionLeavesCrashReportsAlone) {
    const std::string plain = scratch_ / "Plain/Setup.app";
    SetupTest::MakeBundle(plain, "");
    const int code = InChild([&] {
        Locator locator(plain);
        // The folder does hold a reporter, so an empty path below comes from the missing version
        // and not from a failed search.
        locator.SetAgentFolder(agent_);
        RegisterCrashReporter(locator, kCrashReporterInstall);
        const System_StackCrawl::ReporterConfig* config = System_StackCrawl::GetReporterConfig();
        if (config->programName[0] != '\0' || config->reporterPath[0] != '\0') return 20;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
