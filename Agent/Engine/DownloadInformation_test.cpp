/*
 * Checks the download information in two ways. The plain tests write a hand-built snapshot, or an
 * empty one, into a JSON object and compare names, order, values and text. The session test runs a
 * real download against a local tracker and seeder, polls the information while data arrives and
 * reads it again after the end. Download ties a task to its status object for that test, so the
 * figures travel from the torrent through the status object into the JSON.
 */
#include "Agent/Engine/DownloadInformation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/Engine/DownloaderObj.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Engine/testdata/EngineFixture.h"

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
    // Part of the 300 bytes and of the 1500 bytes per second above, not an addition: the peer
    // figures are what is left, 300 - 50 = 250 and 1500 - 500 = 1000.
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

// Shared by the tests that compare names. The comparison covers order as well as content, so a new
// member must be added here at its place.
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

    // Looked up by name, so the order of this table does not matter. "completed" is a fraction,
    // 300 / 600 = 0.5, not a percentage.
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
        // Asserted before AsNumber so that a member of the wrong type stops the test with its
        // name.
        ASSERT_TRUE(info[each.name].IsNumber()) << each.name;
        EXPECT_DOUBLE_EQ(info[each.name].AsNumber(), each.value) << each.name;
    }
    EXPECT_EQ(info["local_address"].AsString(), "192.168.1.20:6881");
    EXPECT_EQ(info["public_address"].AsString(), "203.0.113.9");
}

TEST(DownloadInformation, TextLayout) {
    ::Json::Object info;
    WriteDownloadInfo(Downloading(), info);
    // Pins the exact text, including tabs, the spaces around the colon and whole numbers without
    // decimals.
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
    // A string on purpose: the new value must replace the type too. This and "upload_rate" are the
    // first and last members written, while "state" is one the writer does not know.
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
    // With no wanted bytes the fraction would be 0 / 0; it has to come out as the number 0, since
    // JSON cannot express NaN. The member names are all present even so.
    WriteDownloadInfo(StatusSnapshot(), info);
    EXPECT_EQ(Names(info), kOrder);
    ASSERT_TRUE(info["completed"].IsNumber());
    EXPECT_EQ(info["completed"].AsNumber(), 0);
    // Without an address there is no lone ":port" either.
    EXPECT_EQ(info["local_address"].AsString(), "");
}

TEST(DownloadInformation, FromTheStatusObjectsLastSnapshot) {
    StatusInfo* status = new StatusInfo;
    status->AddRef();
    // Whatever OnStatus prints is caught and dropped, to keep it out of the test's own output.
    testing::internal::CaptureStdout();
    status->OnStatus(Downloading());
    testing::internal::GetCapturedStdout();
    ::Json::Object info;
    WriteDownloadInfo(*status, info);
    EXPECT_EQ(info["download_rate"].AsNumber(), 1500);
    EXPECT_EQ(info["p2p_download"].AsNumber(), 250);
    status->Release();
}

// A download task with its status object, cancelled and released however the test ends.
struct Download {
    // Takes one reference on each object, which the destructor gives back.
    Download(const std::string& torrentPath, const std::string& destination) {
        task = new DownloaderObj(torrentPath, destination, nullptr);
        task->AddRef();
        status = new StatusInfo;
        status->AddRef();
        task->SetStatus(status);
    }
    ~Download() {
        // The task reports to the status object while it runs, so it is cancelled and waited for
        // before either reference goes.
        task->Cancel();
        task->Wait();
        task->Release();
        status->Release();
    }
    // The download information as a client polling /agent/download reads it, on its own thread.
    ::Json::Object Information() const {
        ::Json::Object info;
        WriteDownloadInfo(*status, info);
        return info;
    }

    DownloaderObj* task = nullptr;
    StatusInfo* status = nullptr;
};

using DownloadInformationSession = Testing::EngineTest;

// A real download from an independent seeder, slowed by its own limit so that status updates
// come while the data arrives.
TEST_F(DownloadInformationSession, RealRatesWhileTheDataArrives) {
    constexpr size_t kSize = 768 * 1024;
    constexpr int32_t kLimit = 192 * 1024;  // bytes per second: some four seconds of download
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    Testing::SeededProduct product(folder_, "rates", kSize, 7, tracker.AnnounceUrl());
    std::string why;
    ASSERT_TRUE(product.StartSeeding(&why)) << why;
    // The reply names the seeder's port as the only peer, so all data has to come from there.
    tracker.Answer(200, Testing::PeersReply({product.Port()}));
    engine_->SignalStart();

    // Declared before the download and therefore destroyed after it: output written while the
    // download is cancelled is still captured.
    Testing::CapturedStdout out;
    Download download(product.torrentPath, folder_ / "ours");
    // Set before Start, so the limit holds from the first byte and the polling below gets time to
    // see a partial state.
    download.task->SetRateLimit(1, kLimit);
    ASSERT_TRUE(download.task->Start());

    ::Json::Object during;
    const bool arriving = Testing::WaitUntil([&] {
        // Assigned on each poll through the reference capture; the reading that met the condition
        // is the one examined further down.
        during = download.Information();
        const double done = during["completed"].AsNumber();
        // The bounds leave out both the state before any data and the finished one, whose rate may
        // still be above zero.
        return during["download_rate"].AsNumber() > 0 && done > 0 && done < 1;
    });
    // The download ends by itself once the finished torrent's files are released.
    const bool ended = Testing::WaitUntil([&] { return download.task->HasFinished(); });
    // Checked only after both waits, so the seeder's log in the message covers the whole download.
    ASSERT_TRUE(arriving) << "no status update showed data arriving\n" << product.seeder->Log();
    ASSERT_TRUE(ended) << "the download did not end\n" << product.seeder->Log();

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
    const std::string port = ":" + std::to_string(engine_->ListenPort());
    // The host part depends on the machine, so only the port at the end is compared. The size test
    // comes first because the subtraction would wrap round for a shorter text; it also demands a
    // host before the port.
    EXPECT_TRUE(local.size() > port.size() &&
                local.compare(local.size() - port.size(), port.size(), port) == 0)
        << local;

    const ::Json::Object finished = download.Information();
    EXPECT_EQ(finished.Find("completed")->AsNumber(), 1);
    EXPECT_EQ(finished.Find("total")->AsNumber(), double(kSize));
    // Payload can arrive more than once in a torrent, so the count is only bounded from below.
    EXPECT_GE(finished.Find("downloaded")->AsNumber(), double(kSize));
    EXPECT_EQ(download.status->GetCode(), 0);
    EXPECT_DOUBLE_EQ(download.status->GetProgress(), 1.0);
}

}  // namespace
}  // namespace Agent
