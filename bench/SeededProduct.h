// What the download benchmarks share: a product of 256 MiB whose torrent a tracker on loopback
// answers with one aria2c seeder, the download engine listening on loopback, and aria2c fetching
// the same torrent as the baseline.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Settings/StoredSettings.h"
#include "Publisher.h"

namespace BenchSupport {

// A tracker's answer that names one peer on 127.0.0.1.
inline std::string PeersReply(uint16_t port) {
    const std::string peer = std::string("\x7f\x00\x00\x01", 4) + char(port >> 8) + char(port & 0xFF);
    return "d8:intervali1800e5:peers6:" + peer + "e";
}

// Eight files of 32 MiB, written with their torrent into a folder that aria2c seeds once Seed() is
// called; `productSeed` varies the bytes.
struct SeededProduct {
    explicit SeededProduct(std::uint32_t productSeed) : product("Game", 262144, productSeed) {
        for (int i = 0; i < 8; ++i) {
            Vexmoor::Publisher::ProductFile file;
            file.path = "Data/file" + std::to_string(i) + ".bin";
            file.data = Vexmoor::Publisher::MakeBytes(32u << 20, static_cast<std::uint32_t>(i));
            product.Add(std::move(file));
        }
        product.TopLevel()["announce"] = tracker.AnnounceUrl();
        product.WriteTo(seed.Path());
        torrentPath = seed / "game.torrent";
        Shared::BitTorrent::Testing::WriteWhole(torrentPath, product.Torrent());
    }
    // Starts the seeder and points the tracker at it; false, with the reason, when aria2c cannot seed.
    bool Seed(std::string* why) {
        seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seed.Path(), why);
        if (!seeder) return false;
        tracker.Answer(200, PeersReply(seeder->Port()));
        return true;
    }

    Vexmoor::Publisher::ScriptedTracker tracker;
    Vexmoor::Publisher::Product product;
    Shared::BitTorrent::Testing::TempFolder seed;
    std::string torrentPath;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder;
};

// The download engine on 127.0.0.1 without the network features, listening on a port of its own,
// started; the caller releases it.
inline Agent::DownloadEngine* StartLoopbackEngine(Agent::SessionOptions options = {}) {
    options.listenAddress = "127.0.0.1";
    options.networkFeatures = false;
    Agent::DownloadEngine::SetSessionOptions(options);
    const uint16_t port = 0;  // the session binds a port of its own
    AgentTest::StoreSettings(
        {{"ListenPortMin", std::to_string(port)}, {"ListenPortMax", std::to_string(port)}});
    Agent::DownloadEngine* engine = Agent::DownloadEngine::Create();
    engine->SignalStart();
    return engine;
}

// The baseline: aria2c downloads the torrent into a folder of its own; false when it did not finish.
inline bool Aria2Fetches(const std::string& torrentPath) {
    Shared::BitTorrent::Testing::TempFolder folder;
    std::string reason;
    auto fetcher = Vexmoor::Publisher::Aria2Peer::Fetch(torrentPath, folder.Path(), &reason);
    int exitStatus = -1;
    return fetcher && fetcher->WaitForExit(std::chrono::seconds(600), &exitStatus) && exitStatus == 0;
}

}  // namespace BenchSupport
