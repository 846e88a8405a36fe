#include "Launcher/Core/ConnectionInfo.h"

#include <gtest/gtest.h>

#include <QVariant>

#include "Launcher/Core/Results.h"

TEST(ConnectionInfo, FromTheAgentsAnswer) {
    Kestrin::Command command;
    Kestrin::ConnectionInfoResult result(command);
    result.total = int64_t(5) << 32;
    result.completed = 0.25;
    result.downloaded = 2;
    result.downloadRate = 3;
    result.localAddress = "10.0.0.2:6881";
    result.publicAddress = "";
    result.p2pDownloaded = 4;
    result.p2pDownloadRate = 5;
    result.directDownloaded = 6;
    result.directDownloadRate = 7;
    result.uploaded = 8;
    result.uploadRate = 9;
    result.failed = true;  // the record's own flag says the figures are missing, not the result's

    const ConnectionInfo info = Kestrin::MakeConnectionInfo(result);
    EXPECT_FALSE(info.failed);
    EXPECT_EQ(info.total, int64_t(5) << 32);
    EXPECT_EQ(info.completed, 0.25);
    EXPECT_EQ(info.downloaded, 2);
    EXPECT_EQ(info.downloadRate, 3);
    EXPECT_EQ(info.localAddress, QString("10.0.0.2:6881"));
    EXPECT_TRUE(info.publicAddress.isEmpty());
    EXPECT_EQ(info.p2pDownloaded, 4);
    EXPECT_EQ(info.p2pDownloadRate, 5);
    EXPECT_EQ(info.directDownloaded, 6);
    EXPECT_EQ(info.directDownloadRate, 7);
    EXPECT_EQ(info.uploaded, 8);
    EXPECT_EQ(info.uploadRate, 9);
}

TEST(ConnectionInfo, TravelsUnderItsMetaTypeName) {
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<ConnectionInfo>()), "ConnectionInfo");
    ConnectionInfo info;
    info.failed = true;
    info.publicAddress = "203.0.113.9";
    const ConnectionInfo back = QVariant::fromValue(info).value<ConnectionInfo>();
    EXPECT_TRUE(back.failed);
    EXPECT_EQ(back.publicAddress, QString("203.0.113.9"));
}
