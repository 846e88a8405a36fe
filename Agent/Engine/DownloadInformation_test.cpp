#include "Agent/Engine/DownloadInformation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/Engine/StatusInfo.h"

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

}  // namespace
}  // namespace Agent
