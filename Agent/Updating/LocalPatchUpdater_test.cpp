// The local patch component against a stand-in engine that records each run: what it announces,
// that it installs only after the go signal, the run's parameters, its progress, and how it ends
// for each build the product reaches and each answer of the engine.
#include "Agent/Updating/LocalPatchUpdater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Patcher/Patcher.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Updating/OnDemandEnvironment.h"
#include "Agent/Updating/testdata/UpdateRecorder.h"

namespace Agent {
namespace {

using namespace Agent::UpdateTesting;
namespace fs = std::filesystem;
using Shared::BitTorrent::Testing::TempFolder;

// Shows up as the 2 after the call's name in what the listener records, as in init 2 or error 2
// 2110.
constexpr int32_t kSource = 2;

// The product aims at build 31. Tests choose the installed build with SetBuild and the available
// archives with PutArchive, while engine_ stands in for the installer, so a run changes the build
// only if the script says so.
class LocalPatchUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.Path() + "/Game";
        fs::create_directories(dir_ + "/Updates");
        product_ = new Product("m3game");
        ASSERT_TRUE(product_->SetInstallDir(dir_));
        // frFR comes first because the updater hands the engine only the first installed locale.
        product_->Read(AgentTest::ParseObject(R"({"product": "m3", "updater_product": "m3_patch",
            "binary_version_path": "Game.app", "uninstall_path": "Uninstall.app",
            "installed_locales": ["frFR", "enUS"], "current_version": 31})"),
                       true);
    }
    void SetBuild(int32_t build) { WriteBundleVersion(dir_ + "/Game.app", build); }
    // An archive of the given size in the Updates folder.
    std::string PutArchive(const std::string& name, uintmax_t size) {
        const std::string path = dir_ + "/Updates/" + name;
        std::ofstream(path, std::ios::binary) << "PKV";
        fs::resize_file(path, size);
        return path;
    }
    Vexmoor::Jobs::RefPtr<Updater> Make() {
        Vexmoor::Jobs::RefPtr<Updater> updater(new Updater(product_.get()));
        updater->SetSource(kSource);
        updater->AddUpdateListener(&listener_);
        return updater;
    }
    std::string ErrorLog() { return ReadLogs(logs_.Path(), "AgentErrors"); }

    AgentTest::ScopedLogFolder logs_;
    TempFolder folder_;
    std::string dir_;
    Vexmoor::Jobs::RefPtr<Product> product_;
    RecordingListener listener_;
    RecordingEngine engine_;
};

// With no archive found the updater announces size 0 and goes straight to comparing builds without
// waiting, which is why Proceed is not called here.
TEST_F(LocalPatchUpdaterTest, WithoutAnArchiveItAnnouncesNothingAndComparesBuilds) {
    struct Case {
        const char* name;
        int32_t build;  // -1: no version file
        std::vector<std::string> calls;
        std::vector<std::string> reports;
        const char* logged;
    };
    // Against target 31, build 32 completes but is reported as 2427, build 30 fails with 2110, and
    // a missing version file counts as build -1 and so also as below the target.
    const Case cases[] = {
        {"at the target", 31, {"init 2 [0] 0.0", "complete 2"}, {}, nullptr},
        {"above the target", 32, {"init 2 [0] 0.0", "complete 2"}, {"stg=4,err=2427"}, nullptr},
        {"below the target",
         30,
         {"init 2 [0] 0.0", "error 2 2110"},
         {"stg=4,err=2110"},
         "Updater - Unable to reach final version. current 30, target 31\n"},
        {"no version file",
         -1,
         {"init 2 [0] 0.0", "error 2 2110"},
         {"stg=4,err=2110"},
         "Updater - Unable to reach final version. current -1, target 31\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Takes away the version file of the case before; otherwise the last case would still read
        // build 30.
        fs::remove_all(dir_ + "/Game.app", ignored);
        if (c.build >= 0) SetBuild(c.build);
        RecordingListener listener;
        TrackerReports tracker;
        {
            Vexmoor::Jobs::RefPtr<Updater> updater(new Updater(product_.get()));
            updater->SetSource(kSource);
            updater->AddUpdateListener(&listener);
            ASSERT_TRUE(updater->Start());
            updater->Wait();
        }
        EXPECT_EQ(listener.Calls(), c.calls);
        EXPECT_EQ(tracker.Reports(), c.reports);
        if (c.logged) {
            EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << ErrorLog();
        }
    }
    EXPECT_TRUE(engine_.Runs().empty());
}

TEST_F(LocalPatchUpdaterTest, AnArchiveIsAnnouncedAndInstalledOnlyAfterTheGoSignal) {
    SetBuild(30);
    // Starts at the installed build 30, so it is chosen; the one from 29 is not, as its first
    // number is neither 0 nor 30.
    const std::string archive = PutArchive("m3-30-31-OSX-patch.PKV", 1000000);
    PutArchive("m3-29-30-OSX-patch.PKV", 10);  // for another build
    // Runs in place of the installation and speaks through the sinks the updater attached. Writing
    // build 31 is what lets the run complete: with 30 left in place the check afterwards would end
    // in error 2110.
    engine_.SetScript([&](const EngineRun&) {
        GetInstallerMessages().SetProgress(0.5f);
        GetInstallerMessages().SetImpediment(801, "disk busy");
        GetInstallerMessages().ClearImpediment();
        SetBuild(31);
        return 0;
    });
    Vexmoor::Jobs::RefPtr<Updater> updater = Make();
    ASSERT_TRUE(updater->Start());
    ASSERT_TRUE(listener_.WaitFor("init"));
    EXPECT_EQ(listener_.Calls(), std::vector<std::string>{"init 2 [1000000] 10000000.0"});
    EXPECT_TRUE(engine_.Runs().empty()) << "installed before the go signal";
    EXPECT_TRUE(updater->IsActive());

    updater->Proceed();
    updater->Wait();
    // Half of 1000000 bytes gives progress 500000. Clearing the impediment reaches the listener as
    // code 0.
    const std::vector<std::string> expected = {"init 2 [1000000] 10000000.0", "progress 2 0 500000",
                                               "impediment 2 801", "impediment 2 0", "complete 2"};
    EXPECT_EQ(listener_.Calls(), expected);
    const std::vector<EngineRun> runs = engine_.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].product, "m3_patch");
    EXPECT_TRUE(runs[0].languages.empty());
    // Parameter 1 is the archive, 14 the first locale, 30 the install folder and 37 the uninstall
    // path. The whole map is compared, so a leftover or extra parameter fails the test too.
    const std::map<int, std::string> parameters = {
        {1, archive}, {14, "frFR"}, {30, dir_}, {37, "Uninstall.app"}};
    EXPECT_EQ(runs[0].parameters, parameters);
}

// The on-demand updater's own makers: this component where the old updater runs, else the
// loose-file patcher, and its go signal reaches this component.
TEST_F(LocalPatchUpdaterTest, TheOnDemandUpdaterMakesItForTheOldUpdaterAndLetsItGo) {
    const OnDemandEnvironment env = OnDemandEnvironment::Default();
    UpdateComponentRef loose = env.makeUpdater(*product_, false);
    EXPECT_NE(dynamic_cast<LooseFilePatcher*>(loose.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Updater*>(loose.get()), nullptr);
    env.proceed(*loose);  // nothing to let go

    SetBuild(30);
    PutArchive("m3-30-31-OSX-patch.PKV", 64);
    engine_.SetScript([&](const EngineRun&) {
        SetBuild(31);
        return 0;
    });
    UpdateComponentRef component = env.makeUpdater(*product_, true);
    ASSERT_NE(dynamic_cast<Updater*>(component.get()), nullptr);
    component->SetSource(kSource);
    component->AddUpdateListener(&listener_);
    ASSERT_TRUE(component->Start());
    ASSERT_TRUE(listener_.WaitFor("init"));
    EXPECT_TRUE(engine_.Runs().empty());
    // Called through the base type, so env.proceed has to find the Updater behind it; without that
    // the Wait below would not return.
    env.proceed(*component);
    component->Wait();
    EXPECT_EQ(listener_.Outcome(), (std::vector<std::string>{"init 2 [64] 10000000.0", "complete 2"}));
    EXPECT_EQ(engine_.Runs().size(), 1u);
}

// The cancel wakes the updater out of its wait for the go signal. It then ends without complete or
// error, so the init call stays the only one.
TEST_F(LocalPatchUpdaterTest, ACancelWhileWaitingInstallsNothingAndReportsNothingMore) {
    SetBuild(30);
    PutArchive("m3-0-31-OSX-final.PKV", 4096);
    Vexmoor::Jobs::RefPtr<Updater> updater = Make();
    ASSERT_TRUE(updater->Start());
    ASSERT_TRUE(listener_.WaitFor("init"));
    updater->Cancel();
    updater->Wait();
    EXPECT_EQ(listener_.Calls(), std::vector<std::string>{"init 2 [4096] 10000000.0"});
    EXPECT_TRUE(engine_.Runs().empty());
}

// ReadInstalledBuild gives -1 here, which the updater turns into base build 0 for the scanner; 31
// is above 0, so the full archive is taken.
TEST_F(LocalPatchUpdaterTest, AMissingVersionFileScansFromBuildZero) {
    // No version file: the full archive from 0 is still found, and reaching the target completes.
    const std::string archive = PutArchive("m3-0-31-OSX-final.PKV", 100);
    engine_.SetScript([&](const EngineRun&) {
        SetBuild(31);
        return 0;
    });
    Vexmoor::Jobs::RefPtr<Updater> updater = Make();
    ASSERT_TRUE(updater->Start());
    ASSERT_TRUE(listener_.WaitFor("init"));
    updater->Proceed();
    updater->Wait();
    EXPECT_EQ(listener_.Outcome(), (std::vector<std::string>{"init 2 [100] 10000000.0", "complete 2"}));
    ASSERT_EQ(engine_.Runs().size(), 1u);
    EXPECT_EQ(engine_.Runs()[0].parameters.at(1), archive);
}

TEST_F(LocalPatchUpdaterTest, EachEngineAnswerEndsTheRunItsOwnWay) {
    struct Case {
        const char* name;
        int answer;
        bool cancelDuringRun;
        std::vector<std::string> outcome;
        std::vector<std::string> reports;
    };
    // Answer 2 means the engine was halted. It ends quietly only when this component was
    // cancelled; otherwise it counts as a failure like answer 1, so the owner is not left waiting.
    const Case cases[] = {
        {"failed", 1, false, {"init 2 [64] 10000000.0", "error 2 2600"}, {"stg=4,err=2600"}},
        // A halt nobody asked this component for still leaves the product unpatched.
        {"halted on its own", 2, false, {"init 2 [64] 10000000.0", "error 2 2600"}, {"stg=4,err=2600"}},
        {"halted by our cancel", 2, true, {"init 2 [64] 10000000.0"}, {}},
    };
    SetBuild(30);
    PutArchive("m3-30-31-OSX-patch.PKV", 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        TrackerReports tracker;
        engine_.SetScript([&](const EngineRun&) {
            // Holds the engine inside the run until the cancel arrives, so the halt comes from the
            // cancel and not from an early end.
            if (c.cancelDuringRun) return WaitForCancelRequest();
            GetInstallerMessages().SetErrorMessage(2600, "the engine's own words");
            return c.answer;
        });
        Vexmoor::Jobs::RefPtr<Updater> updater(new Updater(product_.get()));
        updater->SetSource(kSource);
        updater->AddUpdateListener(&listener);
        ASSERT_TRUE(updater->Start());
        ASSERT_TRUE(listener.WaitFor("init"));
        updater->Proceed();
        if (c.cancelDuringRun) {
            // Cancelling before the engine has started would stop the updater earlier and test
            // another path.
            ASSERT_TRUE(engine_.WaitForRun());
            updater->Cancel();
        }
        updater->Wait();
        EXPECT_EQ(listener.Outcome(), c.outcome);
        EXPECT_EQ(tracker.Reports(), c.reports);
        if (!c.cancelDuringRun) {
            const std::string log = ErrorLog();
            // The second search starts where the first matched, which fixes the order: the
            // engine's words, then the updater's own line.
            const size_t words = log.find("Updater - the engine's own words\n");
            ASSERT_NE(words, std::string::npos) << log;
            EXPECT_NE(log.find("Updater - Failed to write.\n", words), std::string::npos) << log;
        }
    }
}

// The next run takes the engine the moment this one lets go and resets the engine's record:
// the failure is still reported and logged with this run's words.
TEST_F(LocalPatchUpdaterTest, AFailureKeepsItsOwnWordsWhenTheNextRunTakesTheEngineAtOnce) {
    SetBuild(30);
    PutArchive("m3-30-31-OSX-patch.PKV", 64);
    EngineTesting::NextEngineRun next;
    engine_.SetScript([&](const EngineRun&) {
        // Queued while this run still holds the engine, so the next run is ready to take it as
        // soon as the ticket is released.
        EXPECT_TRUE(next.QueueBehind());
        GetInstallerMessages().SetErrorMessage(2600, "damaged file list");
        return 1;
    });
    LateFailureListener listener(next);
    Vexmoor::Jobs::RefPtr<Updater> updater(new Updater(product_.get()));
    updater->SetSource(kSource);
    updater->AddUpdateListener(&listener);
    ASSERT_TRUE(updater->Start());
    ASSERT_TRUE(listener.WaitFor("init"));
    updater->Proceed();
    updater->Wait();
    EXPECT_EQ(listener.Outcome(), (std::vector<std::string>{"init 2 [64] 10000000.0", "error 2 2600"}));
    // The updater copies the message before it gives up the engine; read any later, the next run's
    // reset could have wiped it.
    EXPECT_EQ(listener.Message(), "damaged file list");
    EXPECT_NE(ErrorLog().find("Updater - damaged file list\n"), std::string::npos) << ErrorLog();
}

}  // namespace
}  // namespace Agent
