// The patch step of the simple updater against a real download: the torrent file from nginx by
// its digest, the payload from aria2c through our engine's session, a stand-in installer engine,
// the Agent's own update up to its restart request and a simple-update product's update.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "Agent/Engine/StatusInfo.h"
#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Updating/AgentUpdaterImpl.h"
#include "Agent/Updating/ProductUpdaters.h"
#include "Agent/Updating/SimpleUpdater.h"
#include "Agent/Updating/testdata/UpdaterFixture.h"
#include "System/File/FileTestSupport.h"
#include "tests/fixtures/publisher/DocumentMirror.h"
#include "tests/fixtures/publisher/PatchService.h"

namespace Agent {
namespace {

using namespace Agent::UpdaterTest;
using Agent::Testing::PeersReply;
using Vexmoor::Publisher::DocumentMirror;
using Vexmoor::Publisher::PatchService;
using Vexmoor::Publisher::ScriptedTracker;

// The Agent's updater with its download status in reach, so that a test can say what the
// downloader reports.
class ObservedAgentImpl : public AgentImpl {
public:
    using AgentImpl::AgentImpl;
    Vexmoor::Jobs::RefPtr<StatusInfo> DownloadStatus() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        return downloader ? statusInfo : Vexmoor::Jobs::RefPtr<StatusInfo>();
    }
};

// A payload published as a single-file torrent named "<name>", seeded by aria2c and announced by
// a scripted tracker; the torrent file on nginx under a name holding its MD5.
class UpdaterPatchTest : public Agent::Testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine_->SignalStart();
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        WriteBundle(Build100() + "/Agent.app", "1.0.0.100");
        WriteFile(Build100() + "/Agent.app/Contents/MacOS/Agent", "the program of build 100");
        // A build is put in place only with a program that may run.
        ::chmod((Build100() + "/Agent.app/Contents/MacOS/Agent").c_str(), 0755);
    }
    void TearDown() override {
        if (updater_ != nullptr) {
            updater_->Cancel();
            updater_->Wait();
            updater_->Release();
        }
        GetExitRequest().Reset();
        EngineTest::TearDown();
    }
    std::string Build100() const { return folder_ / "root/Agent.100"; }

    // Publishes the payload; the URL of its torrent file (seeded unless `seeded` is false).
    std::string Publish(const std::string& name, const std::string& payload, bool seeded = true) {
        Vexmoor::Publisher::Product product(name, 32768, 1);
        product.AddLoose(name, payload.size()).data = payload;
        product.SetSingleFile(true);
        product.TopLevel()["announce"] = tracker_.AnnounceUrl();
        const std::string seedRoot = folder_ / (name + "-seed");
        product.WriteTo(seedRoot);
        const std::string torrent = product.Torrent();
        const std::string torrentPath = folder_ / (name + ".torrent");
        WriteFile(torrentPath, torrent);
        if (seeded) {
            std::string why;
            seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, &why);
            EXPECT_NE(seeder_, nullptr) << why;
            tracker_.Answer(200, PeersReply({seeder_ ? seeder_->Port() : uint16_t(0)}));
        } else {
            tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());
        }
        return mirror_.Url("/" + mirror_.PutByDigest("patch/" + name, torrent, ".torrent"));
    }
    ObservedAgentImpl* StartAgent() {
        auto impl = std::make_unique<ObservedAgentImpl>(service_.Url(), folder_ / "root/Agent.app", "retail",
                                                        Build100());
        ObservedAgentImpl* observed = impl.get();
        updater_ = new SimpleUpdater(std::move(impl), "Agent Self Update");
        updater_->AddRef();
        EXPECT_TRUE(updater_->Start());
        return observed;
    }
    bool WaitForWaiting() {
        return WaitUntil(
            [&] { return Number(StatusOf(*updater_), "state") == 1004 && !updater_->Impl().IsRunning(); });
    }

    AgentTest::ScopedLogFolder logs_;
    LoggedOutput output_;
    ScopedFolderRoot folders_{folder_ / "home"};
    ScriptedTracker tracker_;
    DocumentMirror mirror_;
    PatchService service_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    SimpleUpdater* updater_ = nullptr;
};

// The Agent of build 100 learns of build 101, fetches it in full (after its incremental patch, when
// that patch starts from build 100, failed), installs it beside itself and asks for the restart
// through the Switcher. The states it shows on the way only move forward.
TEST_F(UpdaterPatchTest, TheAgentInstallsTheNextBuildBesideItselfAndAsksForTheRestart) {
    const std::string fullUrl = Publish("agent-101.pkv", MakePayload("Agent.app", "1.0.0.101", 200000));
    const std::string missing = mirror_.Url("/patch/agent-100-101.pkv" + std::string(32, 'C') + ".torrent");
    struct Case {
        int32_t incrementalBase;
        bool incrementalTried;
    } cases[] = {{99, false}, {100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.incrementalBase);
        std::error_code ignored;
        fs::remove_all(folder_ / "root/Agent.101", ignored);
        GetExitRequest().Reset();
        StandInEngine engine;
        PatchService::Replies replies;
        replies.patchLine = missing + ";" + fullUrl + ";101;" + std::to_string(c.incrementalBase) + ";0";
        service_.Describe("Viza", replies);
        const auto before = Snapshot(Build100());
        const size_t logMark = output_.Text().size();

        std::vector<int32_t> states;
        StartAgent();
        ASSERT_TRUE(WaitUntil([&] {
            const int32_t state = Number(StatusOf(*updater_), "state");
            if (states.empty() || states.back() != state) states.push_back(state);
            return state == 1006 || updater_->HasFinished();
        }));
        ASSERT_TRUE(updater_->Wait());
        EXPECT_TRUE(std::is_sorted(states.begin(), states.end(), [](int32_t a, int32_t b) {
            static const std::vector<int32_t> order{1000, 1007, 1001, 1003, 1006};
            return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
        })) << ::testing::PrintToString(states);
        EXPECT_EQ(1006, states.back());
        const ::Json::Object status = StatusOf(*updater_);
        EXPECT_TRUE(Has(status, "update_applied"));
        EXPECT_FALSE(Has(status, "error"));

        EXPECT_EQ(folder_ / "root/Agent.app", GetExitRequest().RestartPath());
        EXPECT_EQ("--switcherretail", GetExitRequest().RestartArguments());
        EXPECT_TRUE(GetExitRequest().ShutdownRequested());
        EXPECT_EQ(before, Snapshot(Build100()));
        EXPECT_NE(std::string::npos,
                  ReadFile(folder_ / "root/Agent.101/Agent.app/Contents/Info.plist").find("1.0.0.101"));
        EXPECT_EQ("the program of build 100",
                  ReadFile(folder_ / "root/Agent.101/Agent.app/Contents/MacOS/Agent"));
        EXPECT_FALSE(fs::exists(folder_ / "root/Agent.100.new"));
        EXPECT_TRUE(ScopedFolderRoot::WorkFolders().empty());

        // Each line is logged on its own, after a time stamp.
        ASSERT_TRUE(output_.Has("/agent-101.pkv\n"));
        const std::string log = output_.Text().substr(logMark);
        const size_t incremental = log.find("Incremental patch:\n");
        EXPECT_EQ(c.incrementalTried, incremental != std::string::npos);
        if (c.incrementalTried) {
            EXPECT_NE(std::string::npos, log.find("\t-source url: " + missing + "\n", incremental));
        }
        const size_t full = log.find("Full download patch:\n");
        ASSERT_NE(std::string::npos, full);
        const size_t source = log.find("\t-source url: " + fullUrl + "\n", full);
        ASSERT_NE(std::string::npos, source);
        EXPECT_NE(std::string::npos, log.find("\t-dest: ", source));
        ASSERT_EQ(1u, engine.Runs().size());
        EXPECT_EQ("simple_patch", engine.Runs()[0].product);

        updater_->Release();
        updater_ = nullptr;
    }
}

// What the downloader reports while the payload downloads: a waiting condition raises the status
// and goes on, a failure ends the attempt.
TEST_F(UpdaterPatchTest, TheDownloaderStateRaisesTheStatusAndAFailureEndsTheAttempt) {
    const std::string url = Publish("agent-101.pkv", MakePayload("Agent.app", "1.0.0.101", 200000), false);
    PatchService::Replies replies;
    replies.patchLine = ";" + url + ";101;0;0";
    service_.Describe("Viza", replies);
    StandInEngine engine;
    ObservedAgentImpl* impl = StartAgent();
    Vexmoor::Jobs::RefPtr<StatusInfo> download;
    ASSERT_TRUE(WaitUntil([&] { return (download = impl->DownloadStatus()).get() != nullptr; }));
    download->SetWarning(805);
    ASSERT_TRUE(WaitUntil([&] { return Number(StatusOf(*updater_), "state") == 1100; }));
    ::Json::Object status = StatusOf(*updater_);
    EXPECT_EQ(805, Number(status, "error"));
    EXPECT_TRUE(updater_->Impl().IsRunning());
    EXPECT_FALSE(Has(status, "playable"));  // during a pass, whatever the state

    download->SetError(2210);
    ASSERT_TRUE(WaitForWaiting());
    status = StatusOf(*updater_);
    EXPECT_EQ(2212, Number(status, "error"));
    EXPECT_FALSE(Has(status, "playable"));
    EXPECT_TRUE(engine.Runs().empty());
    EXPECT_TRUE(output_.Has("SimpleUpdater - Failed to download (" + url + "). Error code 2212\n"));
    EXPECT_TRUE(ScopedFolderRoot::WorkFolders().empty());
    EXPECT_FALSE(fs::exists(folder_ / "root/Agent.101"));
}

TEST_F(UpdaterPatchTest, AnInstallerFailureIsLoggedWithItsMessageAndChangesNothing) {
    const std::string url = Publish("agent-101.pkv", MakePayload("Agent.app", "1.0.0.101", 100000));
    PatchService::Replies replies;
    replies.patchLine = ";" + url + ";101;0;0";
    service_.Describe("Viza", replies);
    StandInEngine engine;
    engine.Fail("{DiskIsTooFullForAgent}");
    const auto before = Snapshot(Build100());
    StartAgent();
    ASSERT_TRUE(WaitForWaiting());
    const ::Json::Object status = StatusOf(*updater_);
    EXPECT_EQ(2600, Number(status, "error"));
    EXPECT_FALSE(Has(status, "update_applied"));
    ASSERT_TRUE(output_.Has("SimpleUpdater - {DiskIsTooFullForAgent}\n"));
    const std::string errors = output_.Text();
    const size_t failed =
        errors.find("SimpleUpdater - Applying full download patch failed. Error code 2600\n");
    ASSERT_NE(std::string::npos, failed);
    EXPECT_NE(std::string::npos, errors.find("SimpleUpdater - {DiskIsTooFullForAgent}\n", failed));
    EXPECT_EQ(before, Snapshot(Build100()));
    EXPECT_FALSE(fs::exists(folder_ / "root/Agent.101"));
    EXPECT_FALSE(fs::exists(folder_ / "root/Agent.100.new"));
    EXPECT_TRUE(ScopedFolderRoot::WorkFolders().empty());
    EXPECT_TRUE(GetExitRequest().RestartPath().empty());
}

// A simple-update product updated as /update starts it: through the updater table, holding its
// update operation, patched to the next build and complete.
TEST_F(UpdaterPatchTest, ASimpleUpdateProductIsPatchedToTheNextBuildAndComplete) {
    const std::string game = folder_ / "game";
    WriteBundle(game + "/T2.app", "1.0.0.100");
    const std::string url = Publish("t2-101.pkv", MakePayload("T2.app", "1.0.0.101", 100000));
    PatchService::Replies replies;
    replies.patchLine = ";" + url + ";101;0;0";
    replies.servers = mirror_.Url("/").substr(7, mirror_.Url("/").size() - 8);
    service_.Describe("T2", replies);
    StandInEngine engine;

    Vexmoor::Jobs::RefPtr<Product> product(new Product);
    product->ApplyConfiguration(
        AgentTest::ParseObject(R"({"install_dir": ")" + game +
                               R"(", "product": "T2", "update_method": "simple update",
        "binary_launch_path": "T2.app", "patch_url": ")" +
                               service_.Url() + R"(", "uninstall_path": "Uninstall T2.app"})"));
    Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationUpdate);
    ASSERT_TRUE(operation);
    // The product has read its version before (as GET /game/<uid> does).
    EXPECT_EQ(product->GetLocalVersion(false), "1.0.0.100");
    Vexmoor::Jobs::RefPtr<IAsyncHandler> handler(CreateProductUpdater(*product, *operation));
    ASSERT_TRUE(handler);
    operation = nullptr;
    ASSERT_TRUE(handler->Start());
    // Whoever sees the update complete finds the new version in the product already.
    std::string versionAtCompletion = "(never complete)";
    for (;;) {
        const double state = Number(StatusOf(*static_cast<SimpleUpdater*>(handler.get())), "state");
        if (state == kUpdateUpToDate) {
            versionAtCompletion = product->GetLocalVersion(false);
            break;
        }
        if (state == kUpdateFailed || state == kUpdateCanceled) break;
        std::this_thread::yield();
    }
    EXPECT_EQ(versionAtCompletion, "1.0.0.101");
    ASSERT_TRUE(handler->Wait());
    const ::Json::Object status = StatusOf(*static_cast<SimpleUpdater*>(handler.get()));
    EXPECT_EQ(1004, Number(status, "state"));
    EXPECT_EQ(product->GetLocalVersion(false), "1.0.0.101");
    EXPECT_TRUE(Has(status, "update_applied"));
    EXPECT_TRUE(Has(status, "playable"));
    EXPECT_TRUE(product->IsPlayable());
    EXPECT_TRUE(product->IsDownloadComplete());
    EXPECT_TRUE(product->IsPatchApplicationComplete());
    EXPECT_NE(std::string::npos, ReadFile(game + "/T2.app/Contents/Info.plist").find("1.0.0.101"));
    ASSERT_EQ(1u, engine.Runs().size());
    EXPECT_EQ(game, engine.Runs()[0].installFolder);
    EXPECT_EQ(product->GetUninstallPath(), engine.Runs()[0].uninstallPath);
    // The update operation ended with the task.
    const std::vector<int32_t> kinds = product->GetRunningKinds();
    EXPECT_EQ(kinds.end(), std::find(kinds.begin(), kinds.end(), int32_t(kOperationUpdate)));
    EXPECT_TRUE(ScopedFolderRoot::WorkFolders().empty());
}

}  // namespace
}  // namespace Agent
