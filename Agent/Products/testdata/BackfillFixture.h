// Test support: a product whose torrent data (a base file and a "NEXT" file, each on pieces of
// their own) aria2c seeds and a scripted tracker names, in a running test Agent whose download
// engine listens on a port of the test's own.
#pragma once

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Testing/ProductAgent.h"
#include "Publisher.h"

namespace AgentTest {

namespace fs = std::filesystem;
using Vexmoor::Publisher::ScriptedTracker;

class BackfillAgentTest : public ProductAgentTest {
protected:
    BackfillAgentTest() = default;
    explicit BackfillAgentTest(const char* executable) : ProductAgentTest(executable) {}

    void SetUp() override {
        ASSERT_NE(tracker_.Port(), 0);
        // The product's bytes are this test's own (see InstallFromTorrentTest).
        published_ = std::make_unique<Vexmoor::Publisher::Product>("game", 32768, uint32_t(getpid()));
        published_->AddLoose("base.bin", size_t(basePieces_) * 32768).priorities = {0};
        Vexmoor::Publisher::ProductFile& next = published_->AddLoose("next.bin", 8 * 32768);
        next.tags = {"NEXT"};
        next.priorities = {0};
        published_->TopLevel()["announce"] = tracker_.AnnounceUrl();
        seedRoot_ = (layout_.Root() / "seed").string();
        ASSERT_TRUE(published_->WriteTo(seedRoot_));
        torrentPath_ = (layout_.Root() / "seed.torrent").string();
        std::ofstream(torrentPath_, std::ios::binary) << published_->Torrent();
        folder_ = Folder("Game");
        std::ofstream(folder_ + "/game.torrent", std::ios::binary) << published_->Torrent();
        listenPort_ = 0;  // the download session binds a port of its own
    }
    // agent.db with the product and the session's listen port in the stored settings.
    void StartAgent() {
        const std::string settings =
            "<config><setting name=\"ListenPortMin\" value=\"" + std::to_string(listenPort_) +
            "\"/><setting name=\"ListenPortMax\" value=\"" + std::to_string(listenPort_) + "\"/></config>";
        const std::string record = R"({"product": "tvx", "update_method": "scripted update",
            "torrent_file_path": "game.torrent", "playable": true, )" +
                                   extraRecord_ + R"("install_dir": )" + Quoted(folder_) + "}";
        std::string database = GameDatabase({{"game1", record}});
        database.insert(1, R"("/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )" +
                               Quoted(settings) + R"(}}, "links": ["/agent"]}, )");
        std::ofstream(layout_.Root() / "agent.db") << database;
        Restart();
    }
    // The Agent again, in a mount namespace of its own after `prelude` (see AgentProcess).
    void RestartAfter(const std::string& prelude) {
        port_ = HeldPort();
        AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
        options.environment = environment_;
        options.mountPrelude = prelude;
        agent_ = std::make_unique<AgentProcess>(layout_, options);
        ASSERT_TRUE(agent_->WaitForOutput("Registered Event: \"database flush event\"\n"))
            << agent_->Output();
        port_ = ServedPort(agent_->Output(), port_);
        token_ = TakeToken(port_);
        ASSERT_FALSE(token_.empty()) << agent_->Output();
    }
    bool StartSeeding(std::string* why) {
        seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, seedRoot_, why);
        if (!seeder_) return false;
        tracker_.Answer(200, Agent::Testing::PeersReply({seeder_->Port()}));
        return true;
    }
    bool WaitComplete() {
        return WaitFor([&] { return Path(Get("/backfill/game1").json, {"download_complete"}) != nullptr; });
    }
    bool FileIs(const std::string& name, const std::string& data) {
        const fs::path path = fs::path(folder_) / "game" / name;
        return fs::exists(path) && ReadFile(path) == data;
    }

    // Pieces of the base file; a fixture that needs more data sets it in its constructor.
    int basePieces_ = 24;
    // Members added to the product's record, each followed by a comma.
    std::string extraRecord_;
    ScriptedTracker tracker_;
    std::unique_ptr<Vexmoor::Publisher::Product> published_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    std::string seedRoot_, torrentPath_, folder_;
    uint16_t listenPort_ = 0;
};

}  // namespace AgentTest
