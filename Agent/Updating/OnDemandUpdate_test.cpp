// A "patch on demand" product updated by the Agent: its new build's versions from the patch
// service, its configuration, torrent and manifest from the mirror, its data from a seeder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "Agent/Products/testdata/BackfillFixture.h"
#include "DocumentMirror.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "PatchService.h"
#include "System/File/File.h"

namespace {

using Vexmoor::Publisher::DocumentMirror;
using Vexmoor::Publisher::PatchService;

class OnDemandUpdateTest : public AgentTest::BackfillAgentTest {
protected:
    void SetUp() override {
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        BackfillAgentTest::SetUp();
        manifest_ = "version=2\nfile=game/base.bin\n\tname=game/base.bin\n\tsize=" +
                    std::to_string(basePieces_ * 32768) + "\n\ttag=base\n";
        torrent_ = published_->Torrent();
        PatchService::Build build;
        build.build = 101;
        {
            const std::string base = mirror_.Url("/");
            // The server with its trailing '/': the Agent's server lists join article names to it as
            // they stand.
            build.servers = base.substr(7);
        }
        build.configDocument = configDocument_ =
            "<config><version product=\"tvx\"><server id=\"one\" url=\"" + mirror_.Url("/") +
            "\"/><threshold red=\"0\" yellow=\"2147483647\" "
            "speed=\"0\"/></version></config>";
        build.installBlob = R"({"config": {}})";
        // The loose-file patcher takes source 2: the game data says so, and a restarted Agent
        // takes the flag again from the game data it stored (its database does not keep it).
        build.gameBlob = R"({"config": {"use_old_updater": false}})";
        build.torrent = torrent_;
        build.manifest = manifest_;
        service_.Publish(mirror_, "tvx", build);
        mirror_.Put("tvx-101-" + DocumentMirror::Digest(torrent_) + ".torrent", torrent_);
        mirror_.Put("tvx-101-" + DocumentMirror::Digest(manifest_) + ".mfil", manifest_);
        extraRecord_ = R"("update_method": "patch on demand", "use_old_updater": false, "playable": false,
            "manifest_file_path": "game.mfil", "current_version": 100, "patch_url": )" +
                       AgentTest::Quoted(service_.Url()) + ", ";
    }
    double StatusNumber(const char* name) { return AgentTest::Number(Get("/update/game1"), name); }
    bool StatusFlag(const char* name) {
        const auto reply = Get("/update/game1");  // the element lives in the reply
        const Json::Element* value = AgentTest::Path(reply.json, {name});
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    }
    // The file as the streaming layer of this process reads it through the product's manifest.
    std::string Streamed(const std::string& name) {
        std::string content;
        if (!Vexmoor::Streaming::InitializeStreaming((folder_ + "/game.mfil").c_str(), folder_.c_str(),
                                                     nullptr, nullptr))
            return "(no streaming)";
        Vexmoor::File::Handle* handle = nullptr;
        if (Vexmoor::File::Open((folder_ + "/game/" + name).c_str(), Vexmoor::File::OpenRead, &handle)) {
            char buffer[65536];
            for (;;) {
                uint32_t count = sizeof buffer;
                if (!Vexmoor::File::Read(handle, buffer, &count) || count == 0) break;
                content.append(buffer, count);
            }
            Vexmoor::File::Close(handle);
        }
        Vexmoor::Streaming::ShutdownStreaming();
        return content;
    }
    std::string Logs() {
        return layout_.Log("Logs/AgentDownload") + layout_.Log("Logs/AgentErrors") +
               layout_.Log("Logs/AgentUpdate");
    }

    DocumentMirror mirror_;
    PatchService service_;
    std::string manifest_, torrent_, configDocument_;
};

TEST_F(OnDemandUpdateTest, AnUpdateDownloadsTheNewBuildAndEndsCompleteAndPlayable) {
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1")
        << agent_->Output();
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const double state = StatusNumber("state");
        return state == 1004 || state == 1200 || state == 1202;
    })) << Get("/update/game1").body;
    ASSERT_EQ(StatusNumber("state"), 1004)
        << Get("/update/game1").body << " fetched "
        << mirror_.Fetches("cfg/product-" + DocumentMirror::Digest(configDocument_) + ".xml") << "\n"
        << Logs();
    EXPECT_TRUE(StatusFlag("download_complete"));
    EXPECT_TRUE(StatusFlag("patch_application_complete"));
    EXPECT_TRUE(StatusFlag("playable"));
    EXPECT_EQ(StatusNumber("progress"), 1.0);
    ASSERT_EQ(Stop(), 0);
    EXPECT_TRUE(Streamed("base.bin") == published_->Files()[0].data) << Streamed("base.bin").size();
}

// Killed while the download waits for peers: the saved update task is taken up by the next
// Agent and ends with the new build in place. GET never shows the product playable before its
// first section is.
TEST_F(OnDemandUpdateTest, KilledDuringTheDownloadTheSavedUpdateResumesAndEnds) {
    tracker_.Answer(200, AgentTest::ScriptedTracker::EmptyPeersBody());
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1");
    const auto firstSectionInPlace = [](const Json::Element& status) {
        const Json::Element* total = AgentTest::Path(status, {"download_total"});
        const Json::Element* current = AgentTest::Path(status, {"download_current"});
        return total != nullptr && current != nullptr && total->IsArray() && current->IsArray() &&
               !total->AsArray().empty() && !current->AsArray().empty() &&
               current->AsArray()[0].AsNumber() >= total->AsArray()[0].AsNumber();
    };
    const auto playable = [](const Json::Element& status) {
        const Json::Element* value = AgentTest::Path(status, {"playable"});
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    };
    // The download runs (its sizes are known) and the task is saved.
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const Json::Element status = Get("/update/game1").json;
        EXPECT_FALSE(playable(status) && !firstSectionInPlace(status)) << Json::Write(status);
        return AgentTest::Path(status, {"download_total"}) != nullptr &&
               AgentTest::Path(SavedDatabase(), {"/update/game1", "resource", "async_task"}) != nullptr;
    })) << Get("/update/game1").body
        << agent_->Output();
    agent_->Signal(SIGKILL);
    agent_->WaitExit();

    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    Restart();
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const Json::Element status = Get("/update/game1").json;
        EXPECT_FALSE(playable(status) && !firstSectionInPlace(status)) << Json::Write(status);
        const double state = AgentTest::Number(status, {"state"});
        return state == 1004 || state == 1200 || state == 1202;
    })) << Get("/update/game1").body
        << agent_->Output();
    ASSERT_EQ(StatusNumber("state"), 1004) << Get("/update/game1").body << Logs();
    EXPECT_TRUE(StatusFlag("download_complete"));
    ASSERT_EQ(Stop(), 0);
    EXPECT_TRUE(Streamed("base.bin") == published_->Files()[0].data);
}

// A full disk mid-download is a waiting impediment (801) and the run goes on once space returns.
TEST_F(OnDemandUpdateTest, AFullDiskWaitsAndTheRunGoesOnOnceSpaceReturns) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 || access("/usr/bin/nsenter", X_OK) != 0)
        GTEST_SKIP() << "needs root, unshare and nsenter";
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    ASSERT_EQ(Stop(), 0);
    // The product's folder becomes a disk of 256 KiB for this Agent only (its files kept).
    const std::string folder = AgentTest::Quoted(folder_);
    RestartAfter("t=$(mktemp -d) && cp -a " + folder + "/. \"$t\" && mount -t tmpfs -o size=256k tmpfs " +
                 folder + " && cp -a \"$t\"/. " + folder + " || exit 119;");
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "game1"})"), "response_uri"), "/update/game1");
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        return StatusNumber("error") == 801 && StatusNumber("state") == 1100;
    })) << Get("/update/game1").body
        << agent_->Output();
    EXPECT_FALSE(StatusFlag("download_complete"));

    const std::string grow =
        "nsenter -t " + std::to_string(agent_->Pid()) + " -m mount -o remount,size=64m " + folder;
    ASSERT_EQ(std::system(grow.c_str()), 0) << grow;
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const double state = StatusNumber("state");
        return state == 1004 || state == 1200 || state == 1202;
    })) << Get("/update/game1").body;
    EXPECT_EQ(StatusNumber("state"), 1004) << Get("/update/game1").body << Logs();
    EXPECT_EQ(StatusNumber("error"), -1000);
}

}  // namespace
