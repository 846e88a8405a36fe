// The installer task's download of its installer data through the download engine: the torrent
// file from nginx, its data from aria2c seeding through a tracker.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Products/Installer.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace Agent {
namespace {

using namespace Agent::Testing;
using Vexmoor::Publisher::ScriptedTracker;
namespace fs = std::filesystem;

class Listener : public UpdateListener {
public:
    void OnError(int32_t, int32_t code) override { Add("error " + std::to_string(code)); }
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t value) override {
        std::lock_guard<std::mutex> lock(lock_);
        progress_.push_back(value);
    }
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {}
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t) override { Add("complete"); }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(lock_);
        return events_;
    }
    std::vector<int64_t> Progress() {
        std::lock_guard<std::mutex> lock(lock_);
        return progress_;
    }

private:
    void Add(std::string event) {
        std::lock_guard<std::mutex> lock(lock_);
        events_.push_back(std::move(event));
    }
    std::mutex lock_;
    std::vector<std::string> events_;
    std::vector<int64_t> progress_;
};

class InstallerTorrentTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        product_ = std::make_unique<SeededProduct>(folder_, "tome", 6 * 32768, 7, tracker_.AnnounceUrl());
        nginx_.WriteDocument("tome.torrent", product_->torrent);
        RegisterInstallerEngine([this](const InstallerProductFields&, const std::vector<std::string>&) {
            source_ = GetInstallerParameter(25);
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(source_, ignored))
                if (entry.is_regular_file() && entry.path().filename() == "data.bin")
                    data_ = ReadWhole(entry.path());
            GetInstallerMessages().SetProgress(1.0f);
            return 0;
        });
        gameProduct_ = new Product("tome1");
        form_.SetUid("tome1");
        ::Json::Object body;
        body["tome_torrent"] = ::Json::Element(nginx_.Url("/tome.torrent"));
        body["install_progress_info"] = ::Json::Element(::Json::Array{::Json::Element(int64_t(10000000))});
        form_.ReadRequest(body);
    }
    void TearDown() override {
        RegisterInstallerEngine(nullptr);
        gameProduct_ = nullptr;
        EngineTest::TearDown();
    }
    Vexmoor::Jobs::RefPtr<Installer> Make(Listener& listener) {
        Vexmoor::Jobs::RefPtr<Installer> installer(new Installer(gameProduct_.get(), &form_));
        installer->AddUpdateListener(&listener);
        installer->SetSource(1);
        return installer;
    }

    Vexmoor::URL::TestSupport::NginxServer nginx_;
    ScriptedTracker tracker_;
    std::unique_ptr<SeededProduct> product_;
    ProductRef gameProduct_;
    InstallerHandshaking form_;
    std::string source_, data_;
};

TEST_F(InstallerTorrentTest, DownloadsTheDataThenInstallsFromIt) {
    std::string why;
    ASSERT_TRUE(product_->StartSeeding(&why)) << why;
    tracker_.Answer(200, PeersReply({product_->Port()}));
    engine_->SignalStart();
    Listener listener;
    {
        Vexmoor::Jobs::RefPtr<Installer> installer = Make(listener);
        ASSERT_TRUE(installer->Start());
        installer->Wait();
    }
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"complete"});
    EXPECT_EQ(data_, product_->data);
    EXPECT_EQ(fs::path(source_).filename().string().rfind("TomeTorrent_", 0), 0u) << source_;
    EXPECT_FALSE(fs::exists(source_));
    const std::vector<int64_t> progress = listener.Progress();
    ASSERT_GE(progress.size(), 3u);
    const int64_t torrentBytes = int64_t(product_->torrent.size());
    EXPECT_EQ(progress.front(), torrentBytes);
    EXPECT_EQ(progress[progress.size() - 2], torrentBytes + int64_t(product_->data.size()));
    EXPECT_EQ(progress.back(), 10000000);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_TRUE(WaitUntil([&] { return engine_->TorrentCount() == 0; }));
}

TEST_F(InstallerTorrentTest, CancelDuringTheDownloadRemovesTheTorrent) {
    tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());  // no peer: the download waits
    engine_->SignalStart();
    Listener listener;
    Vexmoor::Jobs::RefPtr<Installer> installer = Make(listener);
    ASSERT_TRUE(installer->Start());
    ASSERT_TRUE(WaitUntil([&] { return engine_->TorrentCount() == 1; }));
    installer->Cancel();
    installer->Wait();
    EXPECT_EQ(listener.Events(), std::vector<std::string>{});
    EXPECT_TRUE(WaitUntil([&] { return engine_->TorrentCount() == 0; }));
    EXPECT_EQ(source_, "");
}

}  // namespace
}  // namespace Agent
