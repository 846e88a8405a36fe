// Reliability of background downloads and repairs in a running Agent: killed with SIGKILL at many
// points of a background download, the Agent takes the saved task up again each time and the
// download ends byte for byte; a repair killed half-way is taken up again too, and a repair finds
// the damage done to the data while the Agent was down.
#include <gtest/gtest.h>

#include "Agent/Products/testdata/BackfillFixture.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Hash/MD5.h"

namespace {

using AgentTest::HttpReply;
using AgentTest::Quoted;

class BackfillReliabilityTest : public AgentTest::BackfillAgentTest {
protected:
    BackfillReliabilityTest() { basePieces_ = 256; }  // 8 MiB

    void SetUp() override {
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        BackfillAgentTest::SetUp();
        // Streaming for the repair: the manifest's part on the product's server, named by its
        // digest, and one threshold that makes all the data required.
        const std::string part = "version=2\nfile=game/base.bin\n\tname=game/base.bin\n\tsize=" +
                                 std::to_string(basePieces_ * 32768) + "\n\ttag=base\n";
        uint8_t digest[16];
        MD5Digest(part.data(), part.size(), digest);
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
        nginx_.WriteDocument(std::string("tvx-0-") + hex + ".mfil", part);
        extraRecord_ = R"("manifest_file_path": "game.mfil", "use_old_updater": true, "mfil_hash": ")" +
                       std::string(hex) + R"(", "config_xml": )" +
                       Quoted("<c><version product=\"tvx\"><server id=\"one\" url=\"" + nginx_.Url("/") +
                              "\"/><threshold red=\"0\" yellow=\"2147483647\" speed=\"0\"/></version></c>") +
                       ", ";
    }
    void Kill() {
        agent_->Signal(SIGKILL);
        agent_->WaitExit();
    }
    double Progress() { return Number(Get("/backfill/game1"), "progress"); }
    bool Flag(const char* name) {
        const Json::Element game = Get("/game/game1").json;
        const Json::Element* value = AgentTest::Path(game, {name});
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    }

    Vexmoor::URL::TestSupport::NginxServer nginx_;
};

TEST_F(BackfillReliabilityTest, KilledAtManyPointsTheDownloadEndsByteForByteAndARepairFindsLaterDamage) {
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    // Slow enough to be cut off several times; the limit is kept with the saved task.
    ASSERT_EQ(Text(Post("/backfill", R"({"uid": "game1", "download_limit": 1048576})"), "response_uri"),
              "/backfill/game1");
    for (const double point : {0.15, 0.35, 0.55, 0.75}) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(AgentTest::WaitFor([&] { return Progress() >= point || Progress() >= 1.0; }))
            << Get("/backfill/game1").body << agent_->Output();
        if (Progress() >= 1.0) break;
        Kill();
        Restart();
    }
    ASSERT_TRUE(WaitComplete()) << Get("/backfill/game1").body << agent_->Output();
    EXPECT_TRUE(FileIs("base.bin", published_->Files()[0].data));

    // Damage planted while the Agent is down; a repair cut off half-way comes back and finds it.
    Kill();
    {
        std::fstream file(std::filesystem::path(folder_) / "game" / "base.bin",
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100 * 32768 + 5);
        file.put('\x42' ^ published_->Files()[0].data[100 * 32768 + 5]);
    }
    Restart();
    // A backfill whose end had not reached the saved database yet is taken up again at the start,
    // sets the flag again once it finds every piece present, and holds the product (2410) until it
    // ends: the repair is asked for until it is taken.
    ASSERT_TRUE(AgentTest::WaitFor([&] { return Flag("download_complete"); })) << Get("/game/game1").body;
    std::string refused;
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const auto repair = Post("/repair", R"({"uid": "game1"})");
        refused = repair.body;
        return Text(repair, "response_uri") == "/repair/game1";
    })) << refused
        << agent_->Output();
    // Killed once its task is on disk; on a loaded machine the small repair may end before the
    // database is next written, and then there is nothing to cut off.
    bool saved = false;
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        saved = AgentTest::Path(SavedDatabase(), {"/repair/game1", "resource", "async_task"}) != nullptr;
        return saved || Number(Get("/repair/game1"), "state") == 1004;
    })) << Get("/repair/game1").body << agent_->Output();
    if (saved) {
        Kill();
        Restart();
    }
    ASSERT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/repair/game1"), "state") == 1004; }))
        << Get("/repair/game1").body << agent_->Output();
    EXPECT_FALSE(Flag("playable"));
    EXPECT_FALSE(Flag("download_complete"));
}

TEST_F(BackfillReliabilityTest, AFullDiskWarnsAndAfterARestartTheDownloadEndsByteForByte) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    ASSERT_EQ(Stop(), 0);
    // The product's folder becomes a disk of 1 MiB for this Agent only (its torrent file kept).
    const std::string torrent = Quoted(folder_ + "/game.torrent");
    RestartAfter("t=$(mktemp) && cp " + torrent + " \"$t\" && mount -t tmpfs -o size=1m tmpfs " +
                 Quoted(folder_) + " && cp \"$t\" " + torrent + " || exit 119;");
    ASSERT_EQ(Text(Post("/backfill", R"({"uid": "game1"})"), "response_uri"), "/backfill/game1");
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const HttpReply status = Get("/backfill/game1");
        return Number(status, "error") == 801 && Number(status, "state") == 1100;
    })) << Get("/backfill/game1").body
        << agent_->Output();
    EXPECT_EQ(AgentTest::Path(Get("/backfill/game1").json, {"download_complete"}), nullptr);

    // Killed with the disk full once the task is saved; the next Agent has the real disk and takes
    // the task up again.
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        return AgentTest::Path(SavedDatabase(), {"/backfill/game1", "resource", "async_task"}) != nullptr;
    })) << agent_->Output();
    Kill();
    Restart();
    ASSERT_TRUE(WaitComplete()) << Get("/backfill/game1").body << agent_->Output();
    EXPECT_TRUE(FileIs("base.bin", published_->Files()[0].data));
}

}  // namespace
