/*
 * Drives the setup's stage machine and its whole run over scratch bundles and folders, checking
 * which stage follows a step or a failure and which error code ends the run. The fixture puts its
 * own answers for administrator rights and free space in place of the platform's. Most tests set
 * the stage and flags of a machine by hand and then call Step or one rung of the ladder, so a
 * single decision is seen without the stages before it. The instance and elevation tests start
 * real processes and wait until these can be observed before asking the machine. Folder root,
 * repair user, acting user and elevation helper belong to the process rather than to a machine, so
 * tests that change them put them back or withdraw them.
 */
#include "Bootstrapper/Bootstrap/Bootstrap.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/AgentClientTestSupport.h"
#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/PermissionRepair.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Shared/LocalAgent/Trust.h"
#include "System/File/File.h"
#include "System/Process/Elevation.h"
#include "System/Process/Process.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
namespace fs = std::filesystem;

// The queries are plain function pointers and cannot capture a fixture, so their answers live in
// globals. SetUp resets them, which keeps one test's full disk or plain user out of the next.
uint64_t g_freeBytes = 1ull << 40;
bool g_freeKnown = true;
bool g_admin = true;

// The byte count is written even when the answer is "cannot tell". A case with 0 bytes and an
// unknown volume thus shows that the count is ignored once the query answers false.
bool TestVolume(const char*, uint64_t* bytes) {
    *bytes = g_freeBytes;
    return g_freeKnown;
}
bool TestAdmin() {
    return g_admin;
}

// A machine and run over a scratch bundle and service folder; the platform's answers are the
// test's own.
class BootstrapTest : public testing::Test {
protected:
    // The answers are set before the queries are installed, and both before a test can build a
    // machine, so no step asks the real platform.
    void SetUp() override {
        g_freeBytes = 1ull << 40;
        g_freeKnown = true;
        g_admin = true;
        SetVolumeSpaceQuery(TestVolume);
        SetAdminQuery(TestAdmin);
        bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "2.0.0.321");
        launch_ = MakeLaunch(bundle_, {});
    }
    // Releases whichever launch manager is current: a test that swaps in another must release the
    // first one itself. The null queries hand the questions back to the platform for later tests
    // in the process.
    void TearDown() override {
        launch_->Release();
        ui_->Release();
        SetVolumeSpaceQuery(nullptr);
        SetAdminQuery(nullptr);
    }
    // Locale and shared folder are given to the locator before Resolve, and the resolved locator
    // is then handed to the manager, which takes it over. Arguments are parsed before they are
    // applied. The caller holds the returned reference and must release it.
    LaunchManager* MakeLaunch(const std::string& bundle, const std::vector<std::string>& arguments) {
        auto locator = std::make_unique<Locator>(bundle);
        locator->SetLocale("enUS");
        locator->SetOrvalisFolder(scratch_ / "Shared/Orvalis");
        locator->Resolve();
        auto* launch = new LaunchManager(std::move(locator), std::make_unique<UtilManager>());
        launch->ParseCommandLine(arguments);
        launch->ApplyOptions();
        // Other tests of this process read the agent client's log channel.
        launch->debug = true;
        return launch;
    }
    // Gives an empty text while no log has been opened, so a polling test may call it before the
    // run has got that far.
    std::string LogText() {
        const std::string& path = launch_->GetUtil().GetPath();
        return path.empty() ? std::string() : SetupTest::ReadFile(path);
    }

    SetupTest::ScratchFolder scratch_;
    std::string bundle_;
    LaunchManager* launch_ = nullptr;
    GuiController* ui_ = new GuiController();
};

// The code of what a rung throws, 0 when it returns.
int32_t CodeOfRung(const std::function<void()>& rung, std::string* thrownClass = nullptr) {
    // Handlers are tried in order, so the two special classes stand before the general one. Both
    // come back as 1, which a general error can also carry; a test that must tell them apart
    // passes thrownClass. An exception of another type is not caught here and fails the test.
    try {
        rung();
    } catch (const ClientConflictException&) {
        if (thrownClass) *thrownClass = "conflict";
        return 1;
    } catch (const UpdateFailureException& failure) {
        if (thrownClass) *thrownClass = "failure " + std::to_string(failure.GetValue());
        return 1;
    } catch (const BootstrapperException& error) {
        if (thrownClass) *thrownClass = "code";
        return error.GetCode();
    }
    return 0;
}

// Hands a prepared failure straight to HandleStageFailure. A row passes either by the stage the
// ladder chose, with the flag it left behind, or by the code it threw.
TEST_F(BootstrapTest, LadderChoosesTheRepairOrEndsTheRun) {
    struct Case {
        const char* name;
        int32_t failedStage;
        // Flags mark rungs as already used or results as already verified. Setting them is how a
        // row gets past the earlier rungs to the one it is about.
        std::function<void(StageMachine&)> flags;
        std::function<std::exception_ptr()> error;
        uint64_t freeBytes;
        bool freeKnown;
        int32_t expectStage;  // when nothing is thrown
        int32_t expectCode;   // 0: nothing thrown
        std::function<bool(StageMachine&)> check;
    };
    // The error factories build a new exception for each row, because the ladder takes the pointer
    // by reference and may put another error in its place.
    const auto plain = [] { return std::make_exception_ptr(ExtractionFailedException()); };
    const auto failure = [](int32_t code) {
        return [code] { return std::make_exception_ptr(UpdateFailureException(code)); };
    };
    // An impediment is a class apart from an update failure, with values of its own: in the rows
    // below 801 ends as code 16 and 803 as code 6, while 805 lets the ladder go on to another
    // repair.
    const auto impeded = [](int32_t code) {
        return [code] { return std::make_exception_ptr(UpdateImpededException(code)); };
    };
    const auto notStarted = [] { return std::make_exception_ptr(AgentLaunchFailedException()); };
    // Marks the folder repair as spent. Without it a failed START_AGENT would choose START_AGENT
    // again instead of reaching the rung under test.
    const auto tried = [](StageMachine& m) { m.permissionFixTried = true; };
    const auto none = [](StageMachine&) { return true; };
    // The first two rows stand on both sides of kMinimumFreeBytes: 99999999 is below 100000000 and
    // ends the run with 16, while exactly 100000000 is enough and the ladder goes on. Pairs of
    // rows further down differ in one flag, so the change of outcome belongs to that flag.
    const std::vector<Case> cases = {
        {"a nearly full volume ends any failure", START_AGENT, tried, plain, 99999999, true, 0, 16, none},
        {"enough room runs the ladder", UPDATE_AGENT, tried, plain, 100000000, true, CHECK_CLIENT, 0,
         [](StageMachine& m) { return m.agentUpdateRetried; }},
        {"a volume that cannot be asked is not full", UPDATE_AGENT, tried, plain, 0, false, CHECK_CLIENT, 0,
         none},
        {"second Agent update failure 2200 is the download error", UPDATE_AGENT,
         [](StageMachine& m) {
             // With the repair, the retry, the verification and the setup update check all used
             // up, no rung is left to choose a stage. The failure 2200 is then translated and
             // thrown as 6.
             m.permissionFixTried = m.agentUpdateRetried = m.agentVerified = m.updateChecked = true;
         },
         failure(2200), 1ull << 40, true, 0, 6, none},
        {"a failed launcher update first launches anyway", UPDATE_CLIENT, tried, failure(2300), 1ull << 40,
         true, LAUNCH_CLIENT, 0, [](StageMachine& m) { return m.clientUpdateRetried; }},
        {"a failed launch without an update runs the update", LAUNCH_CLIENT, tried, plain, 1ull << 40, true,
         UPDATE_CLIENT, 0, [](StageMachine& m) { return m.updateClient; }},
        {"a failed registration of a verified launcher checks for a setup update", INSTALL_CLIENT,
         [](StageMachine& m) { m.permissionFixTried = m.clientVerified = m.updateAgent = true; }, plain,
         1ull << 40, true, UPDATE_BOOTSTRAPPER, 0, [](StageMachine& m) { return m.checkForUpdate; }},
        {"the same once the update check was made ends the run", INSTALL_CLIENT,
         [](StageMachine& m) {
             // Only updateChecked is added to the row above. There the ladder could still turn to
             // UPDATE_BOOTSTRAPPER; here that way is used, and the original error comes out with
             // its code 8.
             m.permissionFixTried = m.clientVerified = m.updateAgent = m.updateChecked = true;
         },
         plain, 1ull << 40, true, 0, 8, none},
        {"a found game session is a conflict", INSTALL_CLIENT,
         [](StageMachine& m) { m.clientSessionFound = true; }, plain, 1ull << 40, true, 0, 1, none},
        {"an unverified launcher is extracted and verified", INSTALL_CLIENT, tried, plain, 1ull << 40, true,
         EXTRACT_CLIENT, 0, [](StageMachine& m) { return m.verifyClient; }},
        {"an Agent update not yet asked for is asked for", INSTALL_CLIENT,
         [](StageMachine& m) { m.permissionFixTried = m.clientVerified = true; }, plain, 1ull << 40, true,
         UPDATE_AGENT, 0, [](StageMachine& m) { return m.updateAgent; }},
        {"a failed Agent start repairs the Agent folder first", START_AGENT, [](StageMachine&) {}, plain,
         1ull << 40, true, START_AGENT, 0, [](StageMachine& m) { return m.permissionFixTried; }},
        {"a failed Agent start after the repair re-extracts it", START_AGENT, tried, plain, 1ull << 40, true,
         EXTRACT_AGENT, 0, [](StageMachine& m) { return m.verifyAgent; }},
        // The Agent's start fails while its update is waited for: the start's rungs, then its code.
        {"an Agent that did not start repairs the Agent folder and starts again", UPDATE_AGENT,
         [](StageMachine&) {}, notStarted, 1ull << 40, true, START_AGENT, 0,
         [](StageMachine& m) { return m.permissionFixTried && !m.agentUpdateRetried; }},
        {"an Agent that did not start after the repair is re-extracted", UPDATE_AGENT, tried, notStarted,
         1ull << 40, true, EXTRACT_AGENT, 0, [](StageMachine& m) { return m.verifyAgent; }},
        {"a verified Agent that does not start ends the run with its code", UPDATE_AGENT,
         [](StageMachine& m) { m.permissionFixTried = m.agentVerified = m.updateChecked = true; }, notStarted,
         1ull << 40, true, 0, 7, none},
        {"the same for an Agent missing at its path", UPDATE_AGENT,
         [](StageMachine& m) { m.permissionFixTried = m.agentVerified = m.updateChecked = true; },
         [] { return std::make_exception_ptr(AgentMissingException()); }, 1ull << 40, true, 0, 4, none},
        {"impediment 805 is neither thrown nor translated", UPDATE_AGENT,
         [](StageMachine& m) { m.permissionFixTried = m.agentUpdateRetried = true; }, impeded(805),
         1ull << 40, true, EXTRACT_AGENT, 0, [](StageMachine& m) { return m.verifyAgent; }},
        {"impediment 803 is the download error", UPDATE_AGENT,
         [](StageMachine& m) { m.permissionFixTried = m.agentUpdateRetried = true; }, impeded(803),
         1ull << 40, true, 0, 6, none},
        {"impediment 801 is a full disk", UPDATE_CLIENT,
         [](StageMachine& m) { m.permissionFixTried = m.clientUpdateRetried = true; }, impeded(801),
         1ull << 40, true, 0, 16, none},
        {"a failed check of the launcher re-extracts the Agent", CHECK_CLIENT, tried, plain, 1ull << 40, true,
         EXTRACT_AGENT, 0, none},
        {"a failed extraction checks for a setup update", EXTRACT_AGENT, tried, plain, 1ull << 40, true,
         UPDATE_BOOTSTRAPPER, 0, none},
        {"a failed extraction after the check ends the run", EXTRACT_CLIENT,
         [](StageMachine& m) { m.permissionFixTried = m.updateChecked = true; }, plain, 1ull << 40, true, 0,
         8, none},
        {"the checks have no recovery", CHECK_ELEVATION, tried, plain, 1ull << 40, true, 0, 8, none},
        {"nor has a restart", TRIGGER_RESTART, tried, plain, 1ull << 40, true, 0, 8, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_freeBytes = c.freeBytes;
        g_freeKnown = c.freeKnown;
        // A new machine per row starts with its flags and retry counters at their defaults, so
        // rows do not depend on their order.
        StageMachine machine(ui_, launch_);
        c.flags(machine);
        // The ladder picks its rung by the stage the machine stands in, so the failed stage must
        // be set before the call.
        machine.stage = c.failedStage;
        std::exception_ptr error = c.error();
        const int32_t code = CodeOfRung([&] { machine.HandleStageFailure(error); });
        EXPECT_EQ(code, c.expectCode);
        // A thrown error ends the run and makes the stage meaningless, so stage and flags are
        // compared only for rows that expect a repair.
        if (c.expectCode == 0) {
            EXPECT_EQ(machine.stage, c.expectStage);
            EXPECT_TRUE(c.check(machine));
        }
    }
}

// One machine is kept over the rounds, since the retry counts live in it. With
// kVerificationRetries at 2, rounds 0 and 1 choose the extraction again and round 2 throws the
// launch failure, code 7.
TEST_F(BootstrapTest, VerificationRungsAreTakenTwiceThenTheErrorEndsTheRun) {
    for (const int32_t failed : {CHECK_CLIENT, INSTALL_CLIENT}) {
        SCOPED_TRACE(GetStageName(failed));
        StageMachine machine(ui_, launch_);
        machine.permissionFixTried = true;
        std::vector<int32_t> stages;
        int32_t code = 0;
        for (int round = 0; round < 3 && code == 0; ++round) {
            // The previous round moved the machine to the extraction stage. Setting the failed
            // stage again stands for the same stage failing once more after that extraction.
            machine.stage = failed;
            std::exception_ptr error = std::make_exception_ptr(AgentLaunchFailedException());
            code = CodeOfRung([&] { machine.HandleStageFailure(error); });
            if (code == 0) stages.push_back(machine.stage);
        }
        // A failed check of the launcher is blamed on the Agent, which is extracted again; a
        // failed registration is blamed on the launcher's own files.
        const int32_t retry = failed == CHECK_CLIENT ? EXTRACT_AGENT : EXTRACT_CLIENT;
        EXPECT_EQ(stages, (std::vector<int32_t>{retry, retry}));
        EXPECT_EQ(code, 7);
    }
}

TEST_F(BootstrapTest, UpdateFailuresTranslateToWhatTheUserIsShown) {
    // Four codes have an error of their own: 2111 and 2121 give 15, 2112 and 2122 give 14. In the
    // rest of the table 2200 and 2299 give 6, and 2100, 2300 and 2700 give 9. The neighbours just
    // outside, 2099 and 2701, fall to the generic 1, as 0 does.
    const struct {
        int32_t agentCode;
        int32_t shown;
    } cases[] = {{2111, 15}, {2121, 15}, {2112, 14}, {2122, 14}, {2200, 6}, {2299, 6},
                 {2100, 9},  {2300, 9},  {2700, 9},  {2099, 1},  {2701, 1}, {0, 1}};
    StageMachine machine(ui_, launch_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agentCode);
        std::exception_ptr error = std::make_exception_ptr(UpdateFailureException(c.agentCode));
        // A true result means that the pointer itself was replaced. The rethrow below therefore
        // raises the translated error and not the one made here.
        ASSERT_TRUE(machine.TranslateUpdateFailure(error));
        std::string kind;
        EXPECT_EQ(CodeOfRung([&] { std::rethrow_exception(error); }, &kind), c.shown);
        // The generic code 1 alone would not prove a translation, because an untouched
        // UpdateFailureException is reported as 1 too. The class shows that the error was really
        // replaced.
        EXPECT_EQ(kind, "code");
    }
    // The value 2200 lies in the range that is translated for a failure. It is left alone here
    // because the class of the error decides, not its number.
    std::exception_ptr other = std::make_exception_ptr(UpdateImpededException(2200));
    EXPECT_FALSE(machine.TranslateUpdateFailure(other));
    EXPECT_FALSE(machine.ThrowIfUpdateImpeded(std::make_exception_ptr(UpdateFailureException(2200))));
    // For 805 the call returns true instead of throwing, so its caller learns that the update was
    // impeded and can still choose a repair.
    EXPECT_TRUE(machine.ThrowIfUpdateImpeded(std::make_exception_ptr(UpdateImpededException(805))));
}

// Stage 99 has no action, and the error must leave Step instead of being answered with a repair.
// It is caught by hand here because CodeOfRung would drop the text that carries the stage's
// number.
TEST_F(BootstrapTest, AnInvalidStageIsTheGenericErrorWithItsValue) {
    StageMachine machine(ui_, launch_);
    machine.stage = 99;
    try {
        machine.Step();
        FAIL() << "no error";
    } catch (const BootstrapperExceptionStr& error) {
        EXPECT_EQ(error.GetText(), "Invalid transition state: 99");
        EXPECT_EQ(error.GetCode(), 1);
    }
    EXPECT_STREQ(GetStageName(99), "UNKNOWN");
    EXPECT_STREQ(GetStageName(IGR_WAITING_FOR_PATH), "IGR_WAITING_FOR_PATH");
}

TEST_F(BootstrapTest, APlainUserRestartsElevatedWithTheWindowHidden) {
    const std::string record = scratch_ / "elevate.log";
    const std::string helper = scratch_ / "elevate";
    // The helper stands in for the program that asks for elevation. It appends each argument on a
    // line of its own, so the command line can be compared without quoting.
    SetupTest::WriteFile(helper, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
    ::chmod(helper.c_str(), 0755);
    // The helper is set for the process, not for this machine, so it stays in force until the last
    // line of the test replaces it.
    Vexmoor::Process::Elevation::SetHelper(helper);
    launch_->mode = kModeSetup;
    g_admin = false;
    StageMachine machine(ui_, launch_);
    machine.stage = CHECK_ELEVATION;
    // The first step only decides: it finds a plain user and chooses TRIGGER_RESTART. The second
    // step starts the helper, suppresses the window and leaves the machine at EXIT.
    machine.Step();
    ASSERT_EQ(machine.stage, TRIGGER_RESTART);
    machine.Step();
    EXPECT_EQ(machine.stage, EXIT);
    EXPECT_TRUE(ui_->IsWindowSuppressed());
    // The parent does not wait for the copy: its start is awaited.
    const std::string expected = bundle_ + "/Contents/MacOS/Run\n--elevated\n";
    std::string recorded;
    // The record may not exist yet or may hold only part of the arguments. The loop reads it again
    // until the program's path and the --elevated line after it are both there.
    while (recorded.find(expected) == std::string::npos) {
        Vexmoor::Thread::Sleep(10);
        recorded = SetupTest::ReadFile(record);
    }
    EXPECT_NE(recorded.find("--tomepath="), std::string::npos) << recorded;
    Vexmoor::Process::Elevation::SetHelper("");
}

TEST_F(BootstrapTest, ElevationIsAskedForOnceThenItsLackIsTheError) {
    launch_->mode = kModeSetup;
    g_admin = false;
    {
        StageMachine machine(ui_, launch_);
        machine.stage = CHECK_ELEVATION;
        machine.Step();
        EXPECT_EQ(machine.stage, TRIGGER_RESTART);
        EXPECT_EQ(machine.restartReason, RESTART_ELEVATED);
    }
    // The elevated copy still finds itself without administrator rights, as g_admin stays false.
    // Asking again would restart without end, so the same stage now throws 17.
    launch_->elevated = true;
    StageMachine machine(ui_, launch_);
    machine.stage = CHECK_ELEVATION;
    EXPECT_EQ(CodeOfRung([&] { machine.Step(); }), 17);
}

// Callback for the process search: it counts the matches through the untyped pointer, which must
// point to an int.
void CountNamed(pid_t, const char*, void* count) {
    ++*static_cast<int*>(count);
}

TEST_F(BootstrapTest, ASecondCopyEndsAfterTheInstanceCheck) {
    // Another copy of the setup bundle, running; under a name of its own, so that the runs of
    // other tests beside this one do not take it for theirs.
    const std::string bundle = scratch_ / "Disc/Instance Check Setup.app";
    SetupTest::MakeBundle(bundle, "2.0.0.321");
    // The fixture's manager belongs to the other bundle. It is released before the pointer is
    // overwritten, and TearDown releases the new one.
    launch_->Release();
    launch_ = MakeLaunch(bundle, {});
    const std::string other = scratch_ / "Elsewhere/Instance Check Setup.app";
    SetupTest::MakeBundle(other, "2.0.0.321");
    const std::string program = other + "/Contents/MacOS/Instance Check Setup";
    std::filesystem::create_directories(std::filesystem::path(program).parent_path());
    // A copy of sleep under the bundle's executable name gives a long-lived process that the
    // search by name takes for a running setup.
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    // The child becomes the copied program. If that fails it leaves by _exit, which skips the exit
    // handlers and stream flushing inherited from the test process.
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(copy, 0);
    int seen = 0;
    // After the fork the child is still this test program for a moment. The machine may look only
    // once the search finds the copy by its name, or it would see no other instance.
    while (seen == 0) {
        Vexmoor::Process::ForEachProcessNamed("Instance Check Setup.app", CountNamed, &seen);
        if (seen == 0) Vexmoor::Thread::Sleep(5);
    }
    launch_->GetUtil().Open(scratch_ / "Logs");
    // A copy that was itself spawned by a running setup must expect that setup beside it, so the
    // same process ends an ordinary start but lets a spawned one go on to the elevation check.
    struct Case {
        bool spawned;
        int32_t next;
    } cases[] = {{false, EXIT}, {true, CHECK_ELEVATION}};
    for (const Case& c : cases) {
        launch_->spawned = c.spawned;
        StageMachine machine(ui_, launch_);
        machine.stage = CHECK_RUNNING_INSTANCE;
        machine.Step();
        EXPECT_EQ(machine.stage, c.next) << c.spawned;
    }
    ::kill(copy, SIGKILL);
    ::waitpid(copy, nullptr, 0);
    const std::string log = LogText();
    const std::string line = "Another instance of Vexmoor Setup is running. Shutting down...";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // First and last occurrence being the same means the line was written once, by the run that
    // ended; the spawned run wrote none.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

// Programs under another folder root work in folders of their own (tests beside each other, two
// suites on one machine): a copy there is no second start. Without a root every copy counts.
TEST_F(BootstrapTest, OnlyACopyUnderTheSameFolderRootIsAnotherInstance) {
    const std::string bundle = scratch_ / "Disc/Instance Root Setup.app";
    SetupTest::MakeBundle(bundle, "2.0.0.321");
    launch_->Release();
    launch_ = MakeLaunch(bundle, {});
    launch_->GetUtil().Open(scratch_ / "Logs");
    const std::string program =
        scratch_ / "Elsewhere/Instance Root Setup.app/Contents/MacOS/Instance Root Setup";
    SetupTest::MakeBundle(scratch_ / "Elsewhere/Instance Root Setup.app", "2.0.0.321");
    std::filesystem::create_directories(std::filesystem::path(program).parent_path());
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    const std::string rootA = scratch_ / "Root A", rootB = scratch_ / "Root B";
    // The first row gives our root a closing slash which the copy's lacks, so the comparison must
    // not depend on it. In the last row this process has no root, and a copy counts even though it
    // has one.
    struct Case {
        const char* name;
        const char* copyRoot;  // nullptr: none in its environment
        std::string ourRoot;
        int32_t next;
    } const cases[] = {
        {"the same root", rootA.c_str(), rootA + "/", EXIT},
        {"another root", rootB.c_str(), rootA, CHECK_ELEVATION},
        {"a copy without a root", nullptr, rootA, CHECK_ELEVATION},
        {"no root here", rootB.c_str(), "", EXIT},
    };
    // The folder root holds for the whole process. It is saved once here and put back after each
    // step, before the expectations, so a failed row does not leak its root.
    const std::string savedRoot = Vexmoor::File::GetFolderRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string assignment = std::string("VEXMOOR_FOLDER_ROOT=") + (c.copyRoot ? c.copyRoot : "");
        const pid_t copy = ::fork();
        if (copy == 0) {
            // Without a root the child gets the array from its second element on. That is the
            // closing null, so its environment is empty and does not inherit a root from the test
            // run.
            char* environment[] = {const_cast<char*>(assignment.c_str()), nullptr};
            ::execle(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr),
                     c.copyRoot ? environment : environment + 1);
            ::_exit(127);
        }
        ASSERT_GT(copy, 0);
        // Running once its executable is the copy's: until then the fork still has this program's
        // environment, and only then does the check see the copy's.
        const std::string exe = "/proc/" + std::to_string(copy) + "/exe";
        std::error_code error;
        // The environment is read as one binary text because its entries are separated by zero
        // bytes, which find passes over. With no root there is nothing to look for, and the check
        // of the executable alone decides.
        const auto environmentShown = [&] {
            if (!c.copyRoot) return true;
            std::ifstream in("/proc/" + std::to_string(copy) + "/environ", std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text.find(assignment) != std::string::npos;
        };
        // The error code form of read_symlink gives an empty path while the link cannot be read.
        // That differs from the program's path, so the loop waits on instead of throwing.
        while (std::filesystem::read_symlink(exe, error) != std::filesystem::path(program) ||
               !environmentShown())
            Vexmoor::Thread::Sleep(5);
        int seen = 0;
        while (seen == 0) {
            Vexmoor::Process::ForEachProcessNamed("Instance Root Setup.app", CountNamed, &seen);
            if (seen == 0) Vexmoor::Thread::Sleep(5);
        }
        // Our root is set only now, with the copy already running under its own environment, and
        // covers just the one step that compares the two.
        Vexmoor::File::SetFolderRoot(c.ourRoot.c_str());
        StageMachine machine(ui_, launch_);
        machine.stage = CHECK_RUNNING_INSTANCE;
        machine.Step();
        Vexmoor::File::SetFolderRoot(savedRoot.c_str());
        EXPECT_EQ(machine.stage, c.next);
        ::kill(copy, SIGKILL);
        ::waitpid(copy, nullptr, 0);
    }
}

// A root Setup counts only its own user's copies of its whole name: another user's program named
// "T" (or named as the setup itself) must not end the run before it starts.
TEST_F(BootstrapTest, OnlyTheSameUsersProgramOfTheWholeNameIsAnotherInstance) {
    // Becoming another user takes root's rights, and the rows for root's own programs expect this
    // process to be root as well.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start another user's program";
    launch_->GetUtil().Open(scratch_ / "Logs");
    // The started programs and this process share one folder root, so the root cannot decide the
    // outcome and only user and name are left to differ.
    const std::string ourRoot = scratch_ / "Instance User Root";
    const std::string assignment = "VEXMOOR_FOLDER_ROOT=" + ourRoot;
    struct Case {
        const char* name;
        std::string program;  // the executable, inside a bundle or on its own
        uid_t user;
        int32_t next;
    };
    const std::string copy = scratch_ / "Elsewhere/Tharvex II Setup.app/Contents/MacOS/Tharvex II Setup";
    // Each of the first three rows is wrong in the name, the user or both, and the run goes on.
    // The last one matches in both and ends it.
    const Case cases[] = {
        {"another user's T", scratch_ / "Elsewhere/T", SetupTest::kNobody, CHECK_ELEVATION},
        {"root's T", scratch_ / "Elsewhere/T", 0, CHECK_ELEVATION},
        {"another user's copy", copy, SetupTest::kNobody, CHECK_ELEVATION},
        {"root's copy", copy, 0, EXIT},
    };
    SetupTest::MakeBundle(scratch_ / "Elsewhere/Tharvex II Setup.app", "2.0.0.321");
    const std::string savedRoot = Vexmoor::File::GetFolderRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(std::filesystem::path(c.program).parent_path());
        // Two rows share each path, so the file is overwritten. That works because the row before
        // has killed and reaped its process, and the executable is no longer in use.
        std::filesystem::copy_file("/bin/sleep", c.program,
                                   std::filesystem::copy_options::overwrite_existing);
        const pid_t other = ::fork();
        if (other == 0) {
            // Groups are dropped before the user, because after setuid the process would lack the
            // right to change them. A failed drop exits with 126 rather than running the program
            // as root, which would test the wrong user.
            if (c.user != 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(SetupTest::kNogroup) != 0 || ::setuid(c.user) != 0))
                ::_exit(126);
            char* environment[] = {const_cast<char*>(assignment.c_str()), nullptr};
            ::execle(c.program.c_str(), c.program.c_str(), "600", static_cast<char*>(nullptr), environment);
            ::_exit(127);
        }
        ASSERT_GT(other, 0);
        // Running once its executable and environment are the program's own.
        const std::string proc = "/proc/" + std::to_string(other);
        // Both the executable and the environment are asked for, since a child that has not yet
        // replaced itself shows the test program's own. A link that cannot be read counts as not
        // started.
        const auto started = [&] {
            std::error_code error;
            if (std::filesystem::read_symlink(proc + "/exe", error) != std::filesystem::path(c.program))
                return false;
            std::ifstream in(proc + "/environ", std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text.find(assignment) != std::string::npos;
        };
        while (!started()) Vexmoor::Thread::Sleep(5);
        Vexmoor::File::SetFolderRoot(ourRoot.c_str());
        StageMachine machine(ui_, launch_);
        machine.stage = CHECK_RUNNING_INSTANCE;
        machine.Step();
        Vexmoor::File::SetFolderRoot(savedRoot.c_str());
        EXPECT_EQ(machine.stage, c.next);
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
}

TEST_F(BootstrapTest, RunShowsErrorsBeforeAnyStage) {
    struct Case {
        const char* name;
        std::string bundle;
        std::vector<std::string> arguments;
        int32_t shown;
        bool logged;
    };
    // Folder names stay below the file system's own limit of a component.
    std::string longBundle = scratch_.Path();
    while (longBundle.size() + 200 < 1024 - 5) longBundle += "/" + std::string(199, 'd');
    // Fills the path to exactly 1024 characters: one slash, the padding and the four of ".app".
    // From a scratch path of 30 the loop stops at 830, the padding is 1024 - 4 - 830 - 1 = 189,
    // and 830 + 1 + 189 + 4 = 1024.
    longBundle += "/" + std::string(1024 - 4 - longBundle.size() - 1, 'x') + ".app";
    ASSERT_EQ(longBundle.size(), 1024u);
    SetupTest::MakeBundle(longBundle, "2.0.0.321");
    // The two errors appear at different points of the run: the passed-on code is shown after the
    // log has been opened and is announced there, while the overlong path is refused without that
    // line.
    const std::vector<Case> cases = {
        {"an error passed on by the parent", bundle_, {"--error=6"}, 6, true},
        {"a bundle path of 1024 characters", longBundle, {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchManager* launch = MakeLaunch(c.bundle, c.arguments);
        auto* ui = new GuiController();
        {
            // Bootstrap takes its own references on both objects and is destroyed before the test
            // drops its own, so the error code and the log path can still be read afterwards.
            Bootstrap bootstrap(ui, launch);
            bootstrap.run();
            // The stage is still the initial one and the log names no stage, which together show
            // that the loop was not entered.
            EXPECT_EQ(bootstrap.Machine().stage, CHECK_PERMISSIONS);
        }
        EXPECT_EQ(ui->GetErrorCode(), c.shown);
        const std::string& path = launch->GetUtil().GetPath();
        const std::string log = path.empty() ? "" : SetupTest::ReadFile(path);
        EXPECT_EQ(log.find("Bootstrapper Stage"), std::string::npos);
        EXPECT_EQ(log.find("Error code is set. Displaying error message.") != std::string::npos, c.logged);
        ui->Release();
        launch->Release();
    }
}

TEST_F(BootstrapTest, IgrRunWithoutAFolderWaitsThenEndsWhenTheRequestIsWithdrawn) {
    launch_->mode = kModeIgr;
    {
        // Here the setup runs on its worker thread, as in a real start, since the test must act as
        // the user while the machine waits. Bootstrap is gone before the log is read for the last
        // time.
        Bootstrap bootstrap(ui_, launch_);
        ASSERT_TRUE(bootstrap.Start());
        while (!ui_->IsFolderRequested()) Vexmoor::Thread::Sleep(5);
        // Several rounds of the waiting stage pass before the user declines.
        while (LogText().find("IGR_WAITING_FOR_PATH") == std::string::npos) Vexmoor::Thread::Sleep(5);
        // Gives the waiting stage time for further rounds. Without them the later check that its
        // line is logged once would prove nothing about repeated rounds.
        Vexmoor::Thread::Sleep(200);
        // Withdrawing the request is how the user declines. The waiting stage notices it on a
        // later round and finishes the run.
        ui_->SetFolderRequested(false);
        while (!ui_->IsFinished()) Vexmoor::Thread::Sleep(5);
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("Bootstrapper Stage: IGR_REQUEST_PATH"), std::string::npos);
    EXPECT_NE(log.find("No IGR folder selected"), std::string::npos);
    // The stage is logged when it changes, not on each round, so the first and last occurrence are
    // the same line.
    EXPECT_EQ(log.find("Bootstrapper Stage: IGR_WAITING_FOR_PATH"),
              log.rfind("Bootstrapper Stage: IGR_WAITING_FOR_PATH"));
    // An IGR run begins at the folder request, so the ordinary first stage must not appear before
    // a folder is known.
    EXPECT_EQ(log.find("CHECK_PERMISSIONS"), std::string::npos);
    // Declining the folder is an ordinary end and leaves no error code behind.
    EXPECT_EQ(ui_->GetErrorCode(), 0);
}

TEST(BootstrapElevation, AnElevatedCopyActsForTheUserWhoStartedIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Case {
        const char* uid;  // null: unset
        bool elevated;
        bool acts;
        uid_t user;
    };
    // Acting for a user takes an elevated copy together with a whole number other than 0. "12x" is
    // refused as a whole rather than read as 12, and root itself is no user to act for.
    const Case cases[] = {
        {"65534", true, true, 65534}, {"65534", false, false, 0}, {nullptr, true, false, 0},
        {"0", true, false, 0},        {"12x", true, false, 0},    {"", true, false, 0},
    };
    uid_t savedUser = 0;
    gid_t savedGroup = 0;
    GetRepairUser(&savedUser, &savedGroup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid ? c.uid : "unset");
        // Clears the user the previous row may have set, so an expected 0 means that this call
        // left the repair user alone.
        SetRepairUser(0, 0);
        if (c.uid)
            setenv("PKEXEC_UID", c.uid, 1);
        else
            unsetenv("PKEXEC_UID");
        EXPECT_EQ(ActForInvokingUser(c.elevated), c.acts);
        // The value 1 is expected by no row, so a query that left the variable unwritten would be
        // noticed.
        uid_t user = 1;
        gid_t group = 1;
        GetRepairUser(&user, &group);
        EXPECT_EQ(user, c.user);
    }
    unsetenv("PKEXEC_UID");
    // A call for a copy that is not elevated withdraws the acting user. The saved repair user is
    // restored after it, so that the call cannot disturb the restored value.
    ActForInvokingUser(false);
    SetRepairUser(savedUser, savedGroup);
}

// The Agent an elevated run starts runs as the user who asked for the elevation, never as root: a
// recording program stands in the Agent's place, and the port answers once it has started.
TEST(BootstrapElevation, TheAgentOfAnElevatedRunRunsAsTheUserWhoStartedIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Case {
        const char* uid;  // null: unset
        bool elevated;
        const char* uids;  // real, effective, saved and file-system user of the started Agent
    };
    const Case cases[] = {
        {"65534", true, "65534\t65534\t65534\t65534"},
        {"65534", false, "0\t0\t0\t0"},
        {nullptr, true, "0\t0\t0\t0"},
    };
    uid_t savedUser = 0;
    gid_t savedGroup = 0;
    GetRepairUser(&savedUser, &savedGroup);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid ? c.uid : "unset") + (c.elevated ? " elevated" : ""));
        LocalAgentTest::ScopedFolderRoot root;
        // The user's folders lie below the scratch root: the user must be let through it.
        ASSERT_EQ(chmod(root.Root().c_str(), 0755), 0);
        // An elevated run works for the user only below that user's home: the data folder's.
        const fs::path home = root.Shared().parent_path().parent_path();
        if (c.elevated && c.uid != nullptr) {
            for (const fs::path& folder : {home, home / ".local", root.Shared()})
                ASSERT_EQ(lchown(folder.c_str(), SetupTest::kNobody, SetupTest::kNogroup), 0);
        }
        // Runs the body in a world where the scratch home is the user's home. It answers 77 when
        // that world cannot be made, which is a reason to skip and not a failure.
        const int world =
            SetupTest::ThrowawayUserWorld(root.Root().string(), SetupTest::kNobody, home.string(), [&] {
                AgentClientTest::ScopedClientLog clientLog;
                const fs::path agentFolder = root.AgentFolder(), record = agentFolder / "record";
                LocalAgentTest::MakeBundle(agentFolder / "Agent.app", RECORDING_BUILD_EXECUTABLE);
                // Until the record file exists the peer has no reply to give, so the Agent counts
                // as not running and the machine has to start it. The pid in the reply is the
                // test's own, which is why the started program's pid is read from its record
                // instead.
                AgentClientTest::RawHttpPeer peer([&](const AgentClientTest::RawHttpPeer::Seen&, int) {
                    if (!fs::exists(record)) return std::string();
                    return AgentClientTest::HttpReply(
                        200,
                        LocalAgentTest::AgentReply("\t\"pid\" : " + std::to_string(getpid()) +
                                                   ",\n\t\"authorization\" : \"token\",\n\t\"version\" : "
                                                   "\"1.0\",\n\t\"state\" : 1004"));
                });
                // The port file leads the agent client to the peer, which listens on a port chosen
                // at run time.
                LocalAgentTest::WriteText(agentFolder / "Agent.dat", std::to_string(peer.Port()));
                if (c.uid)
                    setenv("PKEXEC_UID", c.uid, 1);
                else
                    unsetenv("PKEXEC_UID");
                const std::string bundle = (root.Root() / "Disc/Tharvex II Setup.app").string();
                SetupTest::MakeBundle(bundle, "2.0.0.321");
                auto locator = std::make_unique<Locator>(bundle);
                locator->SetLocale("enUS");
                locator->SetOrvalisFolder((root.Shared() / "Orvalis").string());
                locator->Resolve();
                auto* launch = new LaunchManager(std::move(locator), std::make_unique<UtilManager>());
                launch->elevated = c.elevated;
                launch->debug = true;
                auto* ui = new GuiController();
                // As the run does before its first stage.
                ActForInvokingUser(launch->elevated);
                pid_t agent = -1;
                {
                    StageMachine machine(ui, launch);
                    // The first stage hands the service folder to the user the run acts for; then the Agent.
                    machine.Step();
                    ASSERT_EQ(machine.stage, CHECK_RUNNING_INSTANCE);
                    // Jumps over the stages between, which would check for instances and extract
                    // an Agent; the recording program is already in its place.
                    machine.SetStage(START_AGENT);
                    machine.Step();
                    EXPECT_EQ(machine.stage, UPDATE_AGENT);
                    // The machine's move to UPDATE_AGENT does not prove that the program has
                    // written its record, so the file is awaited before it is read.
                    ASSERT_TRUE(LocalAgentTest::WaitFor([&] { return fs::exists(record); }, 120))
                        << clientLog.Text();
                    const std::string recorded = SetupTest::ReadFile(record.string());
                    // Skips the four characters of "pid=" and lets atoi stop at the first
                    // character that is not a digit.
                    agent = pid_t(std::atoi(recorded.c_str() + recorded.find("pid=") + 4));
                    const std::string status =
                        SetupTest::ReadFile("/proc/" + std::to_string(agent) + "/status");
                    const size_t uid = status.find("\nUid:\t");
                    ASSERT_NE(uid, std::string::npos) << status;
                    // The searched text is six characters long, and the line's end is sought from
                    // uid + 1 to pass its leading newline. With uid at 100 and four zeros split by
                    // tabs, the value starts at 106, the newline is at 113, and 113 - 100 - 6 = 7
                    // characters are compared.
                    EXPECT_EQ(status.substr(uid + 6, status.find('\n', uid + 1) - uid - 6), c.uids);
                    // Whoever the Agent runs as owns the folder it keeps its files in.
                    struct stat folder {};
                    ASSERT_EQ(stat(agentFolder.c_str(), &folder), 0);
                    // The expected owner is the first of the four ids, the text before the first
                    // tab, such as 65534.
                    EXPECT_EQ(std::to_string(folder.st_uid),
                              std::string(c.uids).substr(0, std::string(c.uids).find('\t')));
                }
                // The guard matters because kill treats 0 as the caller's own process group and -1
                // as all processes it may signal.
                if (agent > 0) kill(agent, SIGKILL);
                launch->Release();
                ui->Release();
                SetRepairUser(savedUser, savedGroup);
                // The core gives the folders it makes to that user as well, the next case's among them.
                unsetenv("PKEXEC_UID");
            });
        if (world == 77) GTEST_SKIP() << "no private mount namespace";
        EXPECT_EQ(world, 0);
    }
    // Withdraws the acting user for the tests that follow, and the next line confirms that none is
    // left.
    ActForInvokingUser(false);
    EXPECT_FALSE(LocalAgent::GetActingUser(nullptr, nullptr));
}

}  // namespace
