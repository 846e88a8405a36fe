/*
 * Runs small XML scripts through the installer inside a scratch folder and checks what is left on
 * disk, in the conditions, in the message log and in the engine's flags. Most cases drive the
 * process-wide engine through one fixture: a script is written, StartRun sets the roll-back root
 * and the install folder, and then the run is prepared, installed and completed, either stage by
 * stage or in one call. StartRun is repeated before a further run in the same test, since the end
 * of a run can clear the install folder. The job-wait and cancel cases build engines of their own,
 * so flags they raise do not reach the shared one.
 */
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Installer.h"  // the public header stays self-contained
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "System/File/FileError.h"
#include "System/Prefs/Registry.h"

namespace {

using installer_test::TempDir;
using installer_test::WriteFile;
using script_test::CallLog;
using script_test::RecordingOperation;

namespace fs = std::filesystem;

// The engine, conditions, messages and parameters outlive a single test, so the fixture resets the
// parts these cases depend on. State a test changes beyond that has to be put back by the test
// itself.
class InstallerEngineTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        script_test::ScriptTest::SetUp();
        GetInstallerEngine().FileList().Clear();
        // A true left by an earlier test would make CompleteInstallation treat the next run as a
        // success and set InstallComplete.
        GetInstallerEngine().succeeded = false;
        // "app" holds the script a run reads and "Game" receives what it installs. Keeping them
        // apart lets Leftovers look at installed files alone.
        fs::create_directories(dir_.File("app"));
        fs::create_directories(dir_.File("Game"));
        SetInstallerDataFolders({dir_.File("app") + "/", "English", dir_.File("app") + "/"});
        // This name shows up in texts built for the user, such as "Restart for Game." in the
        // restart test.
        GetInstallerProductData().Set("DisplayProductName", "Game");
        // Keeps each reported fraction in order, so that a test can check that progress never
        // moves backwards.
        GetInstallerMessages().SetProgressSink([this](double fraction) { progress_.push_back(fraction); });
    }
    void TearDown() override {
        GetInstallerEngine().FileList().Clear();
        // The folders set in SetUp lie in dir_, which belongs to this one fixture object, so the
        // global setting must not keep naming them.
        SetInstallerDataFolders({});
        script_test::ScriptTest::TearDown();
    }
    // What the start-up gives a run: the install folder and the journal's root.
    void StartRun() {
        // Cleared before the root is added, so that a test calling StartRun several times begins
        // each run with an empty journal and one root.
        GetConflictManager().Clear();
        GetConflictManager().AddRoot(dir_.File("Game"), false);
        // The install folder is kept in installer form with a trailing backslash, and the
        // base-folder test compares against exactly that form.
        GetInstallerState().installFolder = InstallerUtil::ToInstallerPath(dir_.File("Game")) + "\\";
    }
    void Script(const std::string& xml) { WriteFile(dir_.File("app/InstallerFileList.xml"), xml); }
    // Collects the names of temporary and trash entries below the game folder. The match is on
    // part of a name, so "a.temp1" counts, and folders are visited as well as files.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.File("Game"))) {
            const std::string name = entry.path().filename().string();
            if (name.find(".temp") != std::string::npos || name.find(".Trash") != std::string::npos)
                names.push_back(name);
        }
        return names;
    }

    TempDir dir_;
    std::vector<double> progress_;
};

// The parent comes before its child. The script writes paths with backslashes, while the checks
// look for the same folders on disk as Game/Data/Sub.
const char* kTwoFolders =
    "<install><target location=\"user\">"
    "<create_folder path=\"Data\"/><create_folder path=\"Data\\Sub\"/>"
    "</target></install>";

TEST_F(InstallerEngineTest, AScriptRunsThroughEveryStageAndCommits) {
    Script(kTwoFolders);
    StartRun();
    InstallerEngine::StatusList results;
    ASSERT_TRUE(RunInstallationOnCallerThread("OptionA,OptionB", results));
    EXPECT_TRUE(GetInstallerEngine().succeeded);
    EXPECT_TRUE(fs::is_directory(dir_.File("Game/Data/Sub")));
    EXPECT_TRUE(Leftovers().empty());
    // The run is complete: its conditions are gone but for the outcome, the load is remembered.
    EXPECT_TRUE(GetConditions().IsSet("InstallComplete"));
    EXPECT_FALSE(GetConditions().IsSet("OptionA"));
    EXPECT_TRUE(GetConditions().IsSet("FileListFirstTimeLoaded"));
    EXPECT_FALSE(GetInstallerEngine().installing);
    ASSERT_FALSE(progress_.empty());
    // Starts at 1 because each value is compared with the one before it. Equal neighbours are
    // accepted, as a stage may report without having advanced.
    for (size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i], progress_[i - 1]) << i;
    EXPECT_FLOAT_EQ(GetInstallProgress().GetFraction(), 1.0f);
}

TEST_F(InstallerEngineTest, OptionsAreRunConditionsWhileTheRunPrepares) {
    Script(kTwoFolders);
    StartRun();
    ASSERT_TRUE(PrepareInstallation("Alpha,,Beta"));
    EXPECT_TRUE(GetConditions().IsSet("Alpha"));
    EXPECT_FALSE(GetConditions().IsSet("Beta")) << "the options end at the first empty field";
    EXPECT_FALSE(GetInstallerEngine().installing);
    // Install was never called, so succeeded is still false from SetUp. Completion then drops the
    // option conditions and takes the roll-back path.
    CompleteInstallation();
    EXPECT_FALSE(GetConditions().IsSet("Alpha"));
    // Nothing was committed: the created folders went with the roll-back.
    EXPECT_FALSE(fs::exists(dir_.File("Game/Data")));
}

TEST_F(InstallerEngineTest, ASecondRunWhileOneIsUnderWayIsRefused) {
    Script(kTwoFolders);
    StartRun();
    // Setting the flag by hand stands for a run in progress, which avoids a second thread and its
    // timing.
    GetInstallerEngine().installing = true;
    EXPECT_FALSE(PrepareInstallation("Alpha"));
    EXPECT_FALSE(GetConditions().IsSet("Alpha"));
    EXPECT_TRUE(GetInstallerEngine().FileList().IsEmpty()) << "nothing was loaded";
    // SetUp does not touch this flag, so leaving it true would make later tests on the shared
    // engine be refused.
    GetInstallerEngine().installing = false;
}

TEST_F(InstallerEngineTest, TheFileListIsReadAgainOnlyWhenTheOptionsChanged) {
    Script(kTwoFolders);
    StartRun();
    ASSERT_TRUE(PrepareInstallation(""));
    const size_t first = GetInstallerEngine().FileList().Size();
    CompleteInstallation();
    // The first script has two operations and this one has a single operation, so the size of the
    // list tells which script was loaded.
    Script("<install><target location=\"user\"><create_folder path=\"Other\"/></target></install>");
    StartRun();
    ASSERT_TRUE(PrepareInstallation(""));
    EXPECT_EQ(GetInstallerEngine().FileList().Size(), first);
    CompleteInstallation();
    // The request is used up by the next prepare: the list is read again and the condition is gone
    // afterwards.
    GetConditions().SetSystem("OptionsChanged", true);
    StartRun();
    ASSERT_TRUE(PrepareInstallation(""));
    EXPECT_NE(GetInstallerEngine().FileList().Size(), first);
    EXPECT_FALSE(GetConditions().IsSet("OptionsChanged"));
    CompleteInstallation();
}

TEST_F(InstallerEngineTest, FailedLoadsCompleteTheRun) {
    struct Case {
        const char* what;
        const char* script;  // null: no file
        int32_t severity;
    } cases[] = {
        {"no file list", nullptr, kSeverityError},
        {"unreadable XML", "<install><target", kSeverityError},
        {"a flunk at validation", "<install><flunk message=\"No.\"/></install>", kSeverityHalted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a file that does not exist is no error for fs::remove, so the first round
        // passes here too.
        fs::remove(dir_.File("app/InstallerFileList.xml"));
        if (c.script) Script(c.script);
        // Also drops FileListFirstTimeLoaded, without which a prepare reads the script instead of
        // keeping the list it has.
        GetConditions().ClearAll();
        StartRun();
        const InstallerStatus status = LoadInstallerFileList();
        EXPECT_EQ(status.Severity(), c.severity);
        // Sets the install folder again, so that finding it empty below proves that the failed
        // prepare cleared it. The direct load before it was needed because PrepareInstallation
        // returns just a bool and hides the severity.
        StartRun();
        EXPECT_FALSE(PrepareInstallation(""));
        EXPECT_FALSE(GetInstallerEngine().installing);
        EXPECT_FALSE(GetConditions().IsSet("FileListFirstTimeLoaded"));
        EXPECT_TRUE(GetInstallerState().installFolder.empty()) << "the state was reset";
    }
}

// What a run reports goes to the message log the Agent names, and becomes its error message.
TEST_F(InstallerEngineTest, RunsAreReportedInTheMessageLog) {
    // The fixture creates no Logs folder, so the test also relies on the log writer to make it.
    const std::string log = dir_.File("Logs/messages.txt");
    SetInstallerParameter(log.c_str(), 6);
    GetInstallerLocalization().Set("InstallSuccessful", "Done.");
    Script(kTwoFolders);
    StartRun();
    InstallerEngine::StatusList results;
    ASSERT_TRUE(RunInstallationOnCallerThread("", results));
    EXPECT_NE(installer_test::ReadFile(log).find("  ====\r\nMESSAGE: Done.\r\n"), std::string::npos)
        << installer_test::ReadFile(log);

    Script("<install><flunk message=\"No.\"/></install>");
    // The successful run above left InstallComplete and FileListFirstTimeLoaded set, and the
    // failing load should start without them.
    GetConditions().ClearAll();
    StartRun();
    const InstallerStatus status = LoadInstallerFileList();
    EXPECT_EQ(status.Severity(), kSeverityHalted);
    const std::string reported = GetInstallerMessages().GetMessage(InstallerMessages::kError);
    EXPECT_EQ(status.Message(), reported) << "the halt carries the reported texts";
    EXPECT_NE(reported.find("No."), std::string::npos) << reported;
    EXPECT_NE(installer_test::ReadFile(log).find(reported + "\r\n"), std::string::npos);
}

// A failed run on the install thread leaves its error as the last word of the message log and as the
// run's error text, together with what the streaming transport recorded on the thread's error chain.
TEST_F(InstallerEngineTest, AThreadedRunThatFailsReportsOnlyItsErrors) {
    const std::string log = dir_.File("Logs/messages.txt");
    SetInstallerParameter(log.c_str(), 6);
    GetInstallerLocalization().Set("InstallSuccessful", "Done.");
    Script(kTwoFolders);
    StartRun();
    ASSERT_EQ(LoadInstallerFileList().Severity(), kSeverityOk);
    // The list was loaded by hand, and this condition tells the run so. Otherwise the run would
    // read the script again and lose the probe appended below.
    GetConditions().SetSystem("FileListFirstTimeLoaded", true);
    CallLog calls;
    GetInstallerEngine().FileList().Append(
        new RecordingOperation("probe", &calls, [](const std::string& stage) {
            if (stage != "Execute") return InstallerStatus();
            // The entries are added inside the stage because the error chain belongs to the thread
            // that runs it. They differ in their last argument: the text of the first (21) must
            // reach the log, that of the second (4) must not.
            Vexmoor::File::AddErrorInfo(404, "manifest answered 404", 21);
            Vexmoor::File::AddErrorInfo(5, "an entry of another layer", 4);
            return InstallerStatus::Error("the copy failed");
        }));
    InstallerEngine& engine = GetInstallerEngine();
    // True means here that the thread was started, not that the run succeeded, as the check of
    // succeeded below shows.
    ASSERT_TRUE(RunInstallation(engine, ""));
    // The flags and the log are read only after the thread has ended, and the thread is released
    // after the wait, not before it.
    WaitForInstallThread(engine);
    ReleaseInstallThread(engine);
    EXPECT_FALSE(engine.succeeded);
    const std::string text = installer_test::ReadFile(log);
    EXPECT_EQ(text.find("Done."), std::string::npos) << text;
    EXPECT_NE(text.find("the copy failed"), std::string::npos) << text;
    EXPECT_NE(text.find("manifest answered 404"), std::string::npos) << text;
    EXPECT_EQ(text.find("an entry of another layer"), std::string::npos) << text;
    const std::string error = GetInstallerMessages().GetMessage(InstallerMessages::kError);
    EXPECT_NE(error.find("the copy failed"), std::string::npos) << error;
    EXPECT_EQ(error.find("Done."), std::string::npos) << error;
    // The log path in parameter 6 points into this test's scratch folder, so it must not stay set
    // for later tests.
    ClearInstallerParameters();
}

// Stage failures and the non-destructive mode roll back what the run created.
TEST_F(InstallerEngineTest, FailedStagesLeaveNothingOfTheRun) {
    struct Case {
        const char* what;
        const char* failingStage;  // null: none
        bool nonDestructive;
        const char* lastMessage;
    } cases[] = {
        {"preflight", "Preflight", false, "no"},
        {"execute", "Execute", false, "no"},
        {"non-destructive", nullptr, true,
         "Installation completed successfully in non-destructive mode. All changes have been undone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script(kTwoFolders);
        GetConditions().ClearAll();
        StartRun();
        // Parameter 7 with the value "1" selects the non-destructive mode.
        if (c.nonDestructive) SetInstallerParameter("1", 7);
        ASSERT_EQ(LoadInstallerFileList().Severity(), kSeverityOk);
        GetConditions().SetSystem("FileListFirstTimeLoaded", true);
        CallLog calls;
        // An empty name equals no stage name, so in the non-destructive case the probe succeeds at
        // each stage. The lambda copies the string, so the probe does not depend on this local.
        const std::string stage = c.failingStage ? c.failingStage : "";
        GetInstallerEngine().FileList().Append(
            new RecordingOperation("probe", &calls, [stage](const std::string& s) {
                return s == stage ? InstallerStatus::Error("no") : InstallerStatus();
            }));
        InstallerEngine::StatusList results;
        EXPECT_FALSE(RunInstallationOnCallerThread("", results));
        EXPECT_FALSE(GetInstallerEngine().succeeded);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back().Message(), c.lastMessage);
        EXPECT_FALSE(fs::exists(dir_.File("Game/Data"))) << "created folders are rolled back";
        EXPECT_TRUE(Leftovers().empty());
        EXPECT_FALSE(GetConditions().IsSet("InstallComplete"));
        // The non-destructive mode ends as a cancel although each stage succeeded, while a failed
        // stage leaves the cancel flag alone.
        EXPECT_EQ(GetInstallerEngine().IsCanceled(), c.nonDestructive);
        ClearInstallerParameters();
        // Clears the cancel flag, which SetUp leaves as it is, so that it does not carry into the
        // next run on the shared engine.
        GetInstallerEngine().Reset();
        // The probe points to this round's calls, which goes out of scope here, so it has to leave
        // the list first.
        GetInstallerEngine().FileList().Clear();
    }
}

TEST_F(InstallerEngineTest, AFailingPostflightKeepsTheCommittedFiles) {
    Script(kTwoFolders);
    StartRun();
    ASSERT_EQ(LoadInstallerFileList().Severity(), kSeverityOk);
    GetConditions().SetSystem("FileListFirstTimeLoaded", true);
    CallLog calls;
    GetInstallerEngine().FileList().Append(
        new RecordingOperation("probe", &calls, [](const std::string& stage) {
            return stage == "Postflight" ? InstallerStatus::Error("no") : InstallerStatus();
        }));
    InstallerEngine::StatusList results;
    EXPECT_FALSE(RunInstallationOnCallerThread("", results));
    EXPECT_FALSE(GetInstallerEngine().succeeded);
    // The journal was committed: undoing it now would take the new files and keep nothing of the old.
    EXPECT_TRUE(fs::is_directory(dir_.File("Game/Data/Sub")));
    bool warned = false;
    // The warning need not be the last status, so the whole list is searched. It is matched by its
    // localization key, since this test sets no text for it.
    for (const InstallerStatus& status : results)
        warned |= status.Message().find("FilesMayBeLeftBehind") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(InstallerEngineTest, AJobSizeLimitOfTheProductDataIsTaken) {
    Script("<install></install>");
    StartRun();
    GetInstallerProductData().Set("SizeLimitForJob", "0");
    ASSERT_TRUE(PrepareInstallation(""));
    InstallerEngine::StatusList results;
    ASSERT_TRUE(GetInstallerEngine().Install(results));
    EXPECT_EQ(GetInstallerState().jobSizeLimit, 0u);
    // The stages are called one by one here, so the test sets the outcome itself to make
    // completion take the path of a successful run.
    GetInstallerEngine().succeeded = true;
    CompleteInstallation();
    // The limit of 0 would otherwise stay in the shared state for later tests. The value set here
    // is 20 * 1024 * 1024 = 20971520.
    GetInstallerState().jobSizeLimit = 20u * 1024 * 1024;
}

TEST_F(InstallerEngineTest, ARestartRequestIsTakenAtTheEndOfTheRun) {
    GetInstallerLocalization().Set("Win32_SuccessfulInstall%sRestartMessage", "Restart for %s.");
    GetInstallerLocalization().Set("Win32_GenericRestartMessage", "Restart.");
    for (bool succeeded : {true, false}) {
        // Completion takes the request away, so each round has to set it again.
        GetConditions().SetSystem("PromptForRestart", true);
        GetInstallerEngine().succeeded = succeeded;
        EXPECT_EQ(CompleteInstallation(), 0);
        // A successful run names the product, with "Game" from SetUp filling the %s. A failed one
        // gets the generic text.
        EXPECT_EQ(GetInstallerEngine().restartMessage, succeeded ? "Restart for Game." : "Restart.");
        EXPECT_FALSE(GetConditions().IsSet("PromptForRestart"));
        EXPECT_EQ(GetConditions().IsSet("InstallComplete"), succeeded);
    }
    GetInstallerEngine().succeeded = false;
}

// Counts its runs in an atomic, because several pool threads may run such jobs at once. The
// counter is borrowed, so it must outlive each queued job.
class CountingJob : public InstallerJob {
public:
    explicit CountingJob(std::atomic<int>* runs) : InstallerJob(0, 0), runs_(runs) {}
    bool Run() override {
        runs_->fetch_add(1);
        return true;
    }
    int32_t GetType() const override { return kJobTypeWrite; }

private:
    std::atomic<int>* runs_;
};

// The wait ends at the first failure or halt it meets and stops what is still queued.
TEST_F(InstallerEngineTest, JobWaitsEndAtTheFirstFailureOrHalt) {
    struct Case {
        const char* what;
        int jobs;
        bool reportError;
        bool halt;
        int32_t severity;
    } cases[] = {
        {"all jobs run", 40, false, false, kSeverityOk},
        {"a job reported an error", 40, true, false, kSeverityError},
        {"the last job reported an error", 0, true, false, kSeverityError},
        {"a halt was requested", 40, false, true, kSeverityHalted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallerJobController controller;
        InstallerEngine engine;
        // Before CreatePools the wait has to return at once with no error instead of blocking.
        EXPECT_EQ(WaitForInstallerJobs(engine, controller, false).Severity(), kSeverityOk)
            << "no pools, no jobs";
        controller.CreatePools(4);
        std::atomic<int> runs{0};
        for (int i = 0; i < c.jobs; ++i) {
            Vexmoor::Jobs::RefPtr<InstallerJob> job = new CountingJob(&runs);
            ASSERT_TRUE(controller.Enqueue(job.get()));
        }
        // Both signals are given from outside the jobs, which themselves always succeed, so the
        // result depends on the queue or the flag and not on which job ran first.
        if (c.reportError) controller.GetStatusQueue().Push(InstallerStatus::Error("job failed"));
        if (c.halt) engine.RequestHalt();
        const InstallerStatus status = WaitForInstallerJobs(engine, controller, false);
        EXPECT_EQ(status.Severity(), c.severity);
        if (c.reportError) {
            EXPECT_EQ(status.Message(), "job failed");
        }
        EXPECT_EQ(controller.GetMaxQueuedJobs(), 0);
        // The exact count holds only for a run that ended normally. After an error or a halt some
        // of the 40 jobs may have run and others not.
        if (c.severity == kSeverityOk) {
            EXPECT_EQ(runs.load(), c.jobs);
        }
        // The counter is declared after the controller and so is destroyed before it. Stopping the
        // jobs here keeps a worker from using it after that.
        controller.StopJobs();
    }
}

}  // namespace

TEST_F(InstallerEngineTest, AProductOfTheBaseGamesFolderTakesTheFolderTheBaseGameRecorded) {
    Script("<install></install>");
    StartRun();
    const std::string bundle = dir_.File("Base/Dravoth Realms.app");
    fs::create_directories(bundle + "/Contents");
    const uint32_t root = Vexmoor::Registry::RootCurrentUser;
    // The registry call takes key and value name apart, while the product data joins them with a
    // backslash as "...\Base\Folder". The recorded path leads into the bundle, so the expected
    // folder is the one that contains the .app.
    ASSERT_TRUE(Vexmoor::Registry::SetString("Vexmoor Engine Test\\Base", "Folder", root,
                                             (bundle + "/Contents").c_str()));
    GetInstallerProductData().Set("BaseInstallRegistryKey", "Vexmoor Engine Test\\Base\\Folder");
    struct Case {
        const char* name;
        bool condition;
        std::string folder;
    } cases[] = {
        {"without the condition the folder stays", false,
         InstallerUtil::ToInstallerPath(dir_.File("Game")) + "\\"},
        {"with it the base game's folder, cut before its bundle", true,
         InstallerUtil::ToInstallerPath(dir_.File("Base")) + "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the install folder back to Game each round, so a different result can come only
        // from the condition.
        StartRun();
        GetConditions().SetSystem("SetInstallPathToBaseReg", c.condition);
        ASSERT_TRUE(PrepareInstallation(""));
        EXPECT_EQ(GetInstallerState().installFolder, c.folder);
        CompleteInstallation();
    }
    // The key lives in the user's registry, outside the scratch folder, so it has to be removed by
    // hand.
    Vexmoor::Registry::DeleteKey("Vexmoor Engine Test", root);
}

TEST(InstallerEngine, CancelSetsTheFlagsUnlessHaltingIsSuppressed) {
    InstallerEngine engine;
    InstallerMessages messages;
    messages.AddCancelCallback(&InstallerEngine::OnCancel, &engine);
    // Suppression has to cover both routes, the cancel that comes through the messages and the
    // halt asked of the engine directly.
    engine.SetHaltSuppressed(true);
    messages.RequestCancel();
    engine.RequestHalt();
    EXPECT_FALSE(engine.IsHaltRequested());
    engine.SetHaltSuppressed(false);
    // A cancel may come from a thread other than the installer's. The join guarantees that its
    // writes are visible to the checks that follow.
    std::thread([&] { messages.RequestCancel(); }).join();
    EXPECT_TRUE(engine.IsHaltRequested());
    EXPECT_TRUE(engine.IsCanceled());
    // Reset clears both flags, so the halt requested next can be seen on its own.
    engine.Reset();
    engine.RequestHalt();
    EXPECT_TRUE(engine.IsHaltRequested());
    EXPECT_FALSE(engine.IsCanceled()) << "a halt is not a cancel";
}
