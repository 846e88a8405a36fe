// The updater implementations and the simple updater: the Agent's passes against the publisher's
// patch service on loopback, its documents on nginx, a stand-in installer engine, and the
// product and launcher implementations.
#include "Agent/Updating/SimpleUpdater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "Agent/Events/ExitRequest.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Root/AgentRootResource.h"
#include "Agent/Settings/Settings.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Updating/AgentUpdaterImpl.h"
#include "Agent/Updating/ProductUpdaterImpl.h"
#include "Agent/Updating/ProductUpdaters.h"
#include "Agent/Updating/testdata/UpdateRecorder.h"
#include "Agent/Updating/testdata/UpdaterFixture.h"
#include "System/File/FileTestSupport.h"
#include "System/Time/Clock.h"
#include "tests/fixtures/publisher/DocumentMirror.h"
#include "tests/fixtures/publisher/PatchService.h"

namespace Agent {
namespace {

using namespace Agent::UpdaterTest;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::Publisher::DocumentMirror;
using Vexmoor::Publisher::PatchService;

PatchService::Replies PatchLine(const std::string& line) {
    PatchService::Replies replies;
    replies.patchLine = line;
    return replies;
}

TEST(UpdaterChannels, ProgramAndRestartArgumentFollowTheChannelInAnyCase) {
    struct Case {
        const char* channel;
        const char* program;
        const char* restart;
    } cases[] = {
        {"retail", "Viza", "--switcherretail"}, {"RETAIL", "Viza", "--switcherretail"},
        {"beta", "AgtB", "--switcherbeta"},     {"BETA", "AgtB", "--switcherbeta"},
        {"Ptr", "AgtP", "--switcherptr"},       {"test", "AgtC", "--switcherretail"},
        {"", "AgtC", "--switcherretail"},       {"retail2", "AgtC", "--switcherretail"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.program, GetChannelProgram(c.channel)) << c.channel;
        AgentImpl impl("http://127.0.0.1:9/patch", "/root/Agent.app", c.channel, "/root/Agent.100");
        EXPECT_EQ(c.program, impl.GetVersioner()->GetProgram()) << c.channel;
        EXPECT_EQ(c.restart, impl.GetRestartArgumentText()) << c.channel;
    }
}

TEST(UpdaterPaths, ThePayloadIsNamedByTheDownloadedFile) {
    const std::string md5 = "0123456789ABCDEF0123456789abcdef";
    struct Case {
        std::string download;
        bool ok;
        std::string payload;
    } cases[] = {
        {"/w/x.pkv.torrent", true, "/w/x.pkv"},
        {"/w/x.pkv" + md5 + ".torrent", true, "/w/x.pkv"},
        {"/w/a.pkv.b.pkv" + md5, true, "/w/a.pkv.b.pkv"},
        {"/w/x.torrent", true, "/w/x"},
        {"/w/x.bin", false, ""},
        {"/w/x" + md5 + ".torrent", false, ""},  // digits, but no ".pkv" to cut after
    };
    for (const Case& c : cases) {
        std::string payload;
        EXPECT_EQ(c.ok, UpdaterImpl::GetPayloadPath(c.download, &payload)) << c.download;
        if (c.ok) {
            EXPECT_EQ(c.payload, payload) << c.download;
        }
    }
}

TEST(UpdaterPaths, ANewBuildKeepsTheChannelWordOfTheRunningFolder) {
    EXPECT_EQ("Agent.101", AgentImpl::BuildFolderName("Agent.100", 101));
    EXPECT_EQ("Agent.beta.2000", AgentImpl::BuildFolderName("Agent.beta.1999", 2000));
    EXPECT_EQ("Agent.ptr.7", AgentImpl::BuildFolderName("Agent.ptr.", 7));
}

// One Agent in a root of the test's own: "Agent.100/Agent.app" of build 100, asking the patch
// service on loopback.
class AgentPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBundle(Build100() + "/Agent.app", "1.0.0.100");
        ASSERT_TRUE(RegisterAgentRoot(-1, "1.0.0.100", "retail"));
    }
    void TearDown() override {
        Stop();
        SetLowDiskSpaceProbeForTesting(nullptr);
        ResourceDatabase::Instance().Remove(AgentRootKey());
        Settings::Instance().SetXml("");
        GetExitRequest().Reset();
    }
    void Stop() {
        if (updater_ == nullptr) return;
        updater_->Cancel();
        updater_->Wait();
        updater_->Release();
        updater_ = nullptr;
    }
    std::string Build100() const { return root_ / "Agent.100"; }
    SimpleUpdater& Start(const std::string& channel = "retail") {
        updater_ = new SimpleUpdater(
            std::make_unique<AgentImpl>(service_.Url(), root_ / "Agent.app", channel, Build100()),
            "Agent Self Update");
        updater_->AddRef();
        EXPECT_TRUE(updater_->Start());
        return *updater_;
    }
    // The pass has ended and the updater waits for the next one.
    bool WaitForWaiting() {
        return WaitUntil([&] {
            const ::Json::Object status = StatusOf(*updater_);
            return Number(status, "state") == 1004 && !updater_->Impl().IsRunning();
        });
    }
    AgentRootResource* Root() {
        NodeRef node = ResourceDatabase::Instance().Find(AgentRootKey());
        return dynamic_cast<AgentRootResource*>(node.get());
    }

    AgentTest::ScopedLogFolder logs_;
    LoggedOutput output_;
    TempDir root_;
    ScopedFolderRoot folders_{root_ / "home"};
    PatchService service_;
    SimpleUpdater* updater_ = nullptr;
};

TEST_F(AgentPassTest, TheLatestBuildInstalledIsUpToDateAndBelowTheMinimumCritical) {
    struct Case {
        int32_t latest, minimum;
        bool critical;
    } cases[] = {{100, 90, false}, {100, 101, true}, {99, 0, false}, {-1, 0, false}};
    for (const Case& c : cases) {
        PatchService::Replies replies;
        // A reply without a patch line leaves the latest build unknown: nothing to fetch.
        if (c.latest >= 0)
            replies.patchLine = "http://127.0.0.1:9/i.torrent;http://127.0.0.1:9/f.torrent;" +
                                std::to_string(c.latest) + ";0;" + std::to_string(c.minimum);
        service_.Describe("Viza", replies);
        SimpleUpdater& updater = Start();
        ASSERT_TRUE(WaitForWaiting()) << c.latest;
        std::vector<std::string> expected{"state"};
        if (c.critical) expected.push_back("critical_update");
        for (const char* name : {"playable", "patch_application_complete", "download_complete"})
            expected.push_back(name);
        EXPECT_EQ(expected, MemberNames(StatusOf(updater))) << c.latest << " " << c.minimum;
        EXPECT_TRUE(ScopedFolderRoot::WorkFolders().empty());
        Stop();
    }
}

TEST_F(AgentPassTest, AFailedQueryKeepsItsErrorWhileTheAgentWaitsAndShowsNoCompletion) {
    Agent::UpdateTesting::TrackerReports tracker;
    service_.Fail(503);
    SimpleUpdater& updater = Start();
    ASSERT_TRUE(WaitForWaiting());
    EXPECT_TRUE(WaitUntil([&] { return !tracker.Reports().empty(); }));
    EXPECT_EQ(tracker.Reports(), std::vector<std::string>{"stg=2,err=2220"});
    const ::Json::Object status = StatusOf(updater);
    // The installed version is readable and the service said nothing: no critical update.
    EXPECT_EQ((std::vector<std::string>{"state", "error"}), MemberNames(status));
    EXPECT_EQ(2220, Number(status, "error"));
    EXPECT_TRUE(output_.Has("SimpleUpdater - Failed to get remote version info for 'Viza'.\n"));
    // The running build first, then build 1.
    const auto queries = service_.Queries();
    ASSERT_EQ(2u, queries.size());
    std::vector<std::string> asked;
    for (const auto& query : queries)
        for (const auto& record : query)
            if (record.program == "Viza" && record.component == "Mac") asked.push_back(record.version);
    EXPECT_EQ((std::vector<std::string>{"100", "1"}), asked);
}

TEST_F(AgentPassTest, ACancelDuringTheHourlyWaitEndsTheTaskWithoutARestart) {
    service_.Describe("Viza", PatchLine(";;100;0;0"));
    SimpleUpdater& updater = Start();
    ASSERT_TRUE(WaitForWaiting());
    updater.Cancel();
    ASSERT_TRUE(updater.Wait());
    EXPECT_TRUE(updater.HasFinished());
    EXPECT_EQ(1u, service_.Queries().size());
    EXPECT_TRUE(GetExitRequest().RestartPath().empty());
    EXPECT_FALSE(GetExitRequest().ShutdownRequested());
}

// The hour between passes is read through the clock: under a clock that moves when waited on,
// the passes follow each other.
TEST_F(AgentPassTest, ThePassComesAgainAfterTheHour) {
    Vexmoor::Time::FakeClock clock;
    const Vexmoor::Time::ScopedClockSource installed(clock);
    service_.Describe("Viza", PatchLine(";;100;0;0"));
    Start();
    ASSERT_TRUE(WaitUntil([&] { return service_.Queries().size() >= 3; }));
    Stop();
}

TEST_F(AgentPassTest, TheGameBlobAndTheSettingsDocumentReachTheAgent) {
    DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    PatchService::Build build;
    build.build = 100;
    build.settings = R"(<settings><setting name="updater_test_value" value="from the service"/></settings>)";
    build.gameBlob = R"({"all": {"config": {"uninstall_version": 5},
                                 "mac": {"config": {"uninstall_version": 7, "patch_url_beta": "http://beta.invalid:1119/patch"}}}})";
    const PatchService::Replies replies = service_.Publish(mirror, "Viza", build);
    Start();
    ASSERT_TRUE(WaitForWaiting());
    ::Json::Object saved;
    Root()->Save(saved);
    const ::Json::Object& record = saved.Find("agentroot")->AsObject();
    EXPECT_EQ(7, Number(record, "uninstall_version"));
    EXPECT_EQ("http://beta.invalid:1119/patch", record.Find("patch_url_beta")->AsString());
    EXPECT_EQ("from the service", Settings::GetString(Settings::Instance(), "updater_test_value", ""));
    EXPECT_TRUE(output_.Has("Download config: " + replies.settingsUrl + "\n"));
    Stop();

    // A settings document that cannot be had changes nothing and is logged.
    PatchService::Replies missing = replies;
    missing.settingsUrl = mirror.Url("/cfg/settings-" + std::string(32, 'A') + ".xml");
    service_.Describe("Viza", missing);
    Start();
    ASSERT_TRUE(WaitForWaiting());
    EXPECT_EQ("from the service", Settings::GetString(Settings::Instance(), "updater_test_value", ""));
    EXPECT_TRUE(output_.Has("Download config failed: " + missing.settingsUrl + "\n"));
}

// Patch downloads that fail before any torrent starts: each ends with 2212 (2101 on a volume low on
// space), logged, and the attempt's work folder is gone.
TEST_F(AgentPassTest, ATorrentThatCannotBeHadFailsTheDownload) {
    DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    const std::string torrent = "d4:infod6:lengthi1e4:name5:x.pkvee";
    const std::string digest = DocumentMirror::Digest(torrent);
    mirror.Put("p/plain.pkv.torrent", torrent);
    mirror.Put("p/wrong.pkv" + std::string(32, 'B') + ".torrent", torrent);
    struct Case {
        const char* what;
        std::string name;
        bool lowOnSpace;
        int32_t error;
        bool fetched;
    } cases[] = {
        {"missing", "p/gone.pkv" + digest + ".torrent", false, 2212, true},
        {"wrong digest", "p/wrong.pkv" + std::string(32, 'B') + ".torrent", false, 2212, true},
        {"no digest", "p/plain.pkv.torrent", false, 2212, false},
        {"low on space", "p/gone.pkv" + digest + ".torrent", true, 2101, true},
    };
    for (const Case& c : cases) {
        Agent::UpdateTesting::TrackerReports tracker;
        SetLowDiskSpaceProbeForTesting([&] { return c.lowOnSpace; });
        const std::string url = mirror.Url("/" + c.name);
        service_.Describe("Viza", PatchLine(";" + url + ";101;0;0"));
        const size_t before = mirror.Fetches(c.name);
        SimpleUpdater& updater = Start();
        ASSERT_TRUE(WaitForWaiting()) << c.what;
        const ::Json::Object status = StatusOf(updater);
        EXPECT_EQ(c.error, Number(status, "error")) << c.what;
        EXPECT_FALSE(Has(status, "playable")) << c.what;
        EXPECT_FALSE(Has(status, "update_applied")) << c.what;
        char line[2048];
        std::snprintf(line, sizeof line, "SimpleUpdater - Failed to download (%s). Error code %d\n",
                      url.c_str(), int(c.error));
        EXPECT_TRUE(output_.Has(line)) << c.what;
        // The failure reaches the tracker as a stage 2 report with the code the status shows.
        const std::string report = "stg=2,err=" + std::to_string(c.error);
        EXPECT_TRUE(WaitUntil([&] {
            const std::vector<std::string> reports = tracker.Reports();
            return std::find(reports.begin(), reports.end(), report) != reports.end();
        })) << c.what
            << " " << ::testing::PrintToString(tracker.Reports());
        if (c.fetched) {
            EXPECT_TRUE(mirror.WaitForFetches(c.name, before + 1)) << c.what;
        } else {
            EXPECT_EQ(before, mirror.Fetches(c.name)) << c.what;
        }
        EXPECT_TRUE(ScopedFolderRoot::WorkFolders().empty()) << c.what;
        EXPECT_EQ(
            ReadFile(Build100() + "/Agent.app/Contents/Info.plist").find("1.0.0.100") != std::string::npos,
            true);
        Stop();
    }
}

// The Agent's patch is applied to a copy of its build folder; the copy becomes the new build's
// folder only when the installer succeeded and it reads the new build. The running folder is never
// written.
TEST_F(AgentPassTest, ThePatchGoesIntoACopyThatBecomesTheNewBuildFolder) {
    WriteFile(Build100() + "/Agent.app/Contents/MacOS/Agent", "the program of build 100");
    ::chmod((Build100() + "/Agent.app/Contents/MacOS/Agent").c_str(), 0755);
    const auto before = Snapshot(Build100());
    const std::string payload = root_ / "agent-101.pkv";
    WriteFile(payload, MakePayload("Agent.app", "1.0.0.101", 1000));
    struct Case {
        const char* what;
        std::string failure, forcedVersion;
        bool applied;
    } cases[] = {
        {"installer fails", "the disk said no", "", false},
        {"wrong build", "", "1.0.0.102", false},
        {"applied", "", "", true},
    };
    for (const Case& c : cases) {
        StandInEngine engine;
        if (!c.failure.empty()) engine.Fail(c.failure);
        if (!c.forcedVersion.empty()) engine.ForceVersion(c.forcedVersion);
        // A copy an earlier attempt left is never reused.
        WriteFile(root_ / "Agent.100.new/Agent.app/stale", "left by a crash");
        AgentImpl impl(service_.Url(), root_ / "Agent.app", "retail", Build100());
        impl.GetVersioner()->latestBuild = 101;
        std::string message;
        EXPECT_EQ(c.applied, impl.ApplyPayload(payload, &message)) << c.what;
        EXPECT_EQ(c.failure, message) << c.what;
        ASSERT_EQ(1u, engine.Runs().size()) << c.what;
        EXPECT_EQ(root_ / "Agent.100.new/", engine.Runs()[0].installFolder) << c.what;
        EXPECT_EQ("simple_patch", engine.Runs()[0].product) << c.what;
        EXPECT_EQ(payload, engine.Runs()[0].payload) << c.what;
        EXPECT_FALSE(fs::exists(root_ / "Agent.100.new")) << c.what;
        EXPECT_EQ(before, Snapshot(Build100())) << c.what;
        EXPECT_EQ(c.applied, fs::exists(root_ / "Agent.101")) << c.what;
    }
    const auto after = Snapshot(root_ / "Agent.101");
    EXPECT_EQ("the program of build 100", after.at("Agent.app/Contents/MacOS/Agent"));
    EXPECT_NE(std::string::npos, after.at("Agent.app/Contents/Info.plist").find("1.0.0.101"));
    EXPECT_EQ(0u, after.count("Agent.app/stale"));
}

// Products whose update method the simple updater serves, and the launcher's newest build.
class ProductUpdaterTest : public ::testing::Test {
protected:
    Vexmoor::Jobs::RefPtr<Product> Make(const std::string& method, const std::string& extra = "") {
        Vexmoor::Jobs::RefPtr<Product> product(new Product);
        product->ApplyConfiguration(AgentTest::ParseObject(
            R"({"install_dir": ")" + dir_.path() + R"(", "product": "T2", "update_method": ")" + method +
            R"(", "binary_launch_path": "Launcher.app", "patch_url": "http://127.0.0.1:9/patch")" + extra +
            "}"));
        return product;
    }

    AgentTest::ScopedLogFolder logs_;
    LoggedOutput output_;
    TempDir dir_;
};

TEST_F(ProductUpdaterTest, OnlySimpleAndClientUpdatesGetASimpleUpdater) {
    struct Case {
        const char* method;
        bool made;
    } cases[] = {{"simple update", true},
                 {"Client Update", true},
                 {"patch on demand", false},
                 {"manual update", false}};
    for (const Case& c : cases) {
        Vexmoor::Jobs::RefPtr<Product> product = Make(c.method);
        product->SetDownloadComplete(true);
        product->SetPatchApplicationComplete(true);
        Vexmoor::Jobs::RefPtr<SimpleUpdater> made(CreateSimpleUpdater(*product));
        EXPECT_EQ(c.made, made.get() != nullptr) << c.method;
        if (!made) continue;
        EXPECT_EQ("Update T2", made->GetName());
        // A new updater starts from an incomplete product.
        EXPECT_FALSE(product->IsDownloadComplete()) << c.method;
        EXPECT_FALSE(product->IsPatchApplicationComplete()) << c.method;
        // /update finds it through the updater table by the product's method.
        Vexmoor::Jobs::RefPtr<Operation> operation(new Operation(kOperationUpdate, product.get()));
        Vexmoor::Jobs::RefPtr<IAsyncHandler> handler(CreateProductUpdater(*product, *operation));
        ASSERT_TRUE(handler) << c.method;
        EXPECT_STREQ("simple_update", handler->GetTypeName());
    }
}

TEST_F(ProductUpdaterTest, TheLauncherReadsTheNewestBuildOfItsChannel) {
    WriteBundle(dir_ / "Launcher.100/Launcher.app", "1.0.0.100");
    WriteBundle(dir_ / "Launcher.99/Launcher.app", "1.0.0.99");
    WriteBundle(dir_ / "Launcher.beta.105/Launcher.app", "1.0.0.105");
    WriteBundle(dir_ / "Launcher.ptr.103/Launcher.app", "1.0.0.103");
    struct Case {
        const char* extra;
        std::string path;
    } cases[] = {
        {"", dir_ / "Launcher.100/Launcher.app"},
        {R"(, "beta": true)", dir_ / "Launcher.beta.105/Launcher.app"},
        {R"(, "ptr": true)", dir_ / "Launcher.ptr.103/Launcher.app"},
    };
    for (const Case& c : cases) {
        Vexmoor::Jobs::RefPtr<Product> product = Make("client update", c.extra);
        KestrinImpl impl(*product);
        EXPECT_EQ(c.path, impl.GetVersionPath()) << c.extra;
    }
    fs::remove_all(dir_ / "Launcher.100");
    fs::remove_all(dir_ / "Launcher.99");
    Vexmoor::Jobs::RefPtr<Product> product = Make("client update");
    KestrinImpl impl(*product);
    EXPECT_EQ("", impl.GetVersionPath());
    EXPECT_TRUE(impl.IsCriticalUpdate());  // nothing installed to read: a patch is needed
}

}  // namespace
}  // namespace Agent
