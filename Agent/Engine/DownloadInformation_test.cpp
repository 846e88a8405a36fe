#include "Agent/Engine/DownloadInformation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Testing/LogFolder.h"
#include "Agent/Testing/StoredSettings.h"
#include "Publisher.h"

namespace Agent {
namespace {

using Shared::BitTorrent::StatusSnapshot;

// A torrent half through 600 wanted bytes: 250 from peers, 50 from a direct web seed.
StatusSnapshot Downloading() {
    Shared::BitTorrent::TorrentStatusFields fields;
    fields.state = 3;
    fields.totalWanted = 600;
    fields.totalWantedDone = 300;
    fields.totalPayloadDownload = 300;
    fields.totalPayloadUpload = 40;
    fields.downloadPayloadRate = 1500;
    fields.uploadPayloadRate = 70;
    fields.directDownload = 50;
    fields.directDownloadRate = 500;
    Shared::BitTorrent::SnapshotRefresh refresh;
    refresh.internalAddress = "192.168.1.20";
    refresh.listenPort = 6881;
    refresh.externalAddress = "203.0.113.9";
    StatusSnapshot snapshot;
    snapshot.Refresh(fields, refresh);
    return snapshot;
}

const std::vector<std::string> kOrder = {
    "total",          "completed",    "downloaded",        "download_rate",   "local_address",
    "public_address", "p2p_download", "p2p_download_rate", "direct_download", "direct_download_rate",
    "uploaded",       "upload_rate"};

std::vector<std::string> Names(const ::Json::Object& object) {
    std::vector<std::string> names;
    for (const ::Json::Member& member : object) names.push_back(member.name);
    return names;
}

TEST(DownloadInformation, MembersInOrderFromTheSnapshot) {
    ::Json::Object info;
    WriteDownloadInfo(Downloading(), info);
    EXPECT_EQ(Names(info), kOrder);

    const struct {
        const char* name;
        double value;
    } numbers[] = {
        {"total", 600},          {"completed", 0.5},
        {"downloaded", 300},     {"download_rate", 1500},
        {"p2p_download", 250},   {"p2p_download_rate", 1000},
        {"direct_download", 50}, {"direct_download_rate", 500},
        {"uploaded", 40},        {"upload_rate", 70},
    };
    for (const auto& each : numbers) {
        ASSERT_TRUE(info[each.name].IsNumber()) << each.name;
        EXPECT_DOUBLE_EQ(info[each.name].AsNumber(), each.value) << each.name;
    }
    EXPECT_EQ(info["local_address"].AsString(), "192.168.1.20:6881");
    EXPECT_EQ(info["public_address"].AsString(), "203.0.113.9");
}

TEST(DownloadInformation, TextLayout) {
    ::Json::Object info;
    WriteDownloadInfo(Downloading(), info);
    EXPECT_EQ(::Json::Write(::Json::Element(info)),
              "{\n"
              "\t\"total\" : 600,\n"
              "\t\"completed\" : 0.5,\n"
              "\t\"downloaded\" : 300,\n"
              "\t\"download_rate\" : 1500,\n"
              "\t\"local_address\" : \"192.168.1.20:6881\",\n"
              "\t\"public_address\" : \"203.0.113.9\",\n"
              "\t\"p2p_download\" : 250,\n"
              "\t\"p2p_download_rate\" : 1000,\n"
              "\t\"direct_download\" : 50,\n"
              "\t\"direct_download_rate\" : 500,\n"
              "\t\"uploaded\" : 40,\n"
              "\t\"upload_rate\" : 70\n"
              "}");
}

TEST(DownloadInformation, ExistingMembersGetTheNewValues) {
    ::Json::Object info;
    info["state"] = ::Json::Element(1001);
    info["total"] = ::Json::Element("stale");
    info["upload_rate"] = ::Json::Element(9);
    WriteDownloadInfo(Downloading(), info);
    // No member twice, the caller's own members kept.
    EXPECT_EQ(info.Size(), kOrder.size() + 1);
    EXPECT_EQ(info["state"].AsNumber(), 1001);
    EXPECT_EQ(info["total"].AsNumber(), 600);
    EXPECT_EQ(info["upload_rate"].AsNumber(), 70);
}

TEST(DownloadInformation, NothingWantedIsZeroCompleted) {
    ::Json::Object info;
    WriteDownloadInfo(StatusSnapshot(), info);
    EXPECT_EQ(Names(info), kOrder);
    ASSERT_TRUE(info["completed"].IsNumber());
    EXPECT_EQ(info["completed"].AsNumber(), 0);
    EXPECT_EQ(info["local_address"].AsString(), "");
}

TEST(DownloadInformation, FromTheStatusObjectsLastSnapshot) {
    StatusInfo* status = new StatusInfo;
    status->AddRef();
    testing::internal::CaptureStdout();
    status->OnStatus(Downloading());
    testing::internal::GetCapturedStdout();
    ::Json::Object info;
    WriteDownloadInfo(*status, info);
    EXPECT_EQ(info["download_rate"].AsNumber(), 1500);
    EXPECT_EQ(info["p2p_download"].AsNumber(), 250);
    status->Release();
}

// Hands the torrent's events to a status object, as a downloader does, and lets the test wait for
// the status updates.
class ForwardingSink : public Shared::BitTorrent::TorrentSink {
public:
    explicit ForwardingSink(IStatusInfo& status) : status_(status) {}

    void OnTorrentAdded(Shared::BitTorrent::TorrentRecord&) override {}
    void OnTorrentRemoved(Shared::BitTorrent::TorrentRecord&) override {
        std::lock_guard<std::mutex> hold(mutex_);
        removed_ = true;
        changed_.notify_all();
    }
    void OnTorrentFinished(Shared::BitTorrent::TorrentRecord&) override { status_.OnTorrentFinished(); }
    // A downloader ends its download here, once the finished torrent's files are closed.
    void OnFilesReleased(Shared::BitTorrent::TorrentRecord&) override {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void OnBucketSizes(Shared::BitTorrent::TorrentRecord&, const BucketByteCounts& sizes,
                       const PieceBucketRecord& buckets) override {
        status_.OnBucketSizes(sizes, std::make_unique<PieceBucketRecord>(buckets));
    }
    void OnStatusUpdate(Shared::BitTorrent::TorrentRecord&, const StatusSnapshot& snapshot) override {
        status_.OnStatus(snapshot);
        std::lock_guard<std::mutex> hold(mutex_);
        ++updates_;
        changed_.notify_all();
    }

    // Waits for each status update until `met` holds after one; false when none does in time.
    bool WaitForUpdate(const std::function<bool()>& met) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        std::unique_lock<std::mutex> hold(mutex_);
        int seen = updates_;
        while (true) {
            if (!changed_.wait_until(hold, until, [&] { return updates_ != seen; })) return false;
            seen = updates_;
            hold.unlock();
            const bool done = met();
            hold.lock();
            if (done) return true;
        }
    }
    bool WaitForRelease() {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(180), [&] { return released_; });
    }
    bool WaitForRemoval() {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(180), [&] { return removed_; });
    }

private:
    IStatusInfo& status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int updates_ = 0;
    bool released_ = false;
    bool removed_ = false;
};

// A real download from an independent seeder through the engine's session, slowed by the
// torrent's own limit so that status updates come while the data arrives.
class DownloadInformationSession : public testing::Test {
protected:
    void SetUp() override {
        SessionOptions options;
        options.listenAddress = "127.0.0.1";
        options.networkFeatures = false;
        options.updateIntervalMs = 100;
        DownloadEngine::SetSessionOptions(options);
        port_ = Vexmoor::Publisher::FreeLoopbackPort();
        AgentTest::StoreSettings(
            {{"ListenPortMin", std::to_string(port_)}, {"ListenPortMax", std::to_string(port_)}});
        engine_ = DownloadEngine::Create();
        engine_->SignalStart();
        status_->AddRef();
    }
    void TearDown() override {
        engine_->Release();
        status_->Release();
    }

    AgentTest::ScopedLogFolder logs_;
    Shared::BitTorrent::Testing::TempFolder folder_;
    StatusInfo* status_ = new StatusInfo;
    ForwardingSink sink_{*status_};  // outlives the session, which the engine's release ends
    uint16_t port_ = 0;
    DownloadEngine* engine_ = nullptr;
};

TEST_F(DownloadInformationSession, RealRatesWhileTheDataArrives) {
    constexpr int64_t kSize = 768 * 1024;
    constexpr int32_t kLimit = 192 * 1024;  // bytes per second: some four seconds of download
    Vexmoor::Publisher::Product product("rates", 16384);
    product.AddLoose("data.bin", size_t(kSize));
    ASSERT_TRUE(product.WriteTo(folder_ / "seed"));
    const std::string torrentPath = folder_ / "rates.torrent";
    Shared::BitTorrent::Testing::WriteWhole(torrentPath, product.Torrent());
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, folder_ / "seed", &why);
    ASSERT_NE(seeder, nullptr) << why;

    Downloader::Configuration* configuration = engine_->NewDownloadConfiguration();
    Downloader::RateLimits limits = configuration->GetRateLimits();
    limits.download = kLimit;
    configuration->SetRateLimits(limits);
    testing::internal::CaptureStdout();
    Shared::BitTorrent::TorrentRecord* record =
        engine_->AddTorrentFromFile(&sink_, torrentPath, folder_ / "ours", *configuration, false);
    configuration->Release();
    ASSERT_NE(record, nullptr);
    record->ConnectPeer("127.0.0.1", seeder->Port());

    // What a client polling /agent/download reads on its own thread while the data arrives.
    ::Json::Object during;
    const bool arriving = sink_.WaitForUpdate([&] {
        ::Json::Object info;
        WriteDownloadInfo(*status_, info);
        const double done = info["completed"].AsNumber();
        if (info["download_rate"].AsNumber() <= 0 || done <= 0 || done >= 1) return false;
        during = info;
        return true;
    });
    ::Json::Object finished;
    const bool complete = arriving && sink_.WaitForUpdate([&] {
        WriteDownloadInfo(*status_, finished);
        return finished["completed"].AsNumber() == 1;
    });
    const bool released = complete && sink_.WaitForRelease();
    engine_->RemoveTorrent(record);
    const bool removed = sink_.WaitForRemoval();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arriving) << "no status update showed data arriving\n" << seeder->Log();

    EXPECT_EQ(during["total"].AsNumber(), double(kSize));
    const double downloaded = during["downloaded"].AsNumber();
    EXPECT_GT(downloaded, 0);
    EXPECT_GT(during["download_rate"].AsNumber(), 0);
    // Everything came from the peer; no direct web seed took part.
    EXPECT_EQ(during["p2p_download"].AsNumber(), downloaded);
    EXPECT_EQ(during["p2p_download_rate"].AsNumber(), during["download_rate"].AsNumber());
    EXPECT_EQ(during["direct_download"].AsNumber(), 0);
    EXPECT_EQ(during["direct_download_rate"].AsNumber(), 0);
    EXPECT_EQ(during["uploaded"].AsNumber(), 0);
    const std::string local = during["local_address"].AsString();
    const std::string port = ":" + std::to_string(port_);
    EXPECT_TRUE(local.size() > port.size() &&
                local.compare(local.size() - port.size(), port.size(), port) == 0)
        << local;

    ASSERT_TRUE(complete) << "the download did not complete\n" << seeder->Log();
    EXPECT_EQ(finished["total"].AsNumber(), double(kSize));
    EXPECT_GE(finished["downloaded"].AsNumber(), double(kSize));
    EXPECT_TRUE(released);
    EXPECT_TRUE(removed);
    EXPECT_EQ(status_->GetCode(), 0);
    EXPECT_DOUBLE_EQ(status_->GetProgress(), 1.0);
}

}  // namespace
}  // namespace Agent
