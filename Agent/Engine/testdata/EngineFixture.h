// What the download tests share: an engine of their own whose session stays on the loopback, a
// listen port that was free, a product with its torrent, aria2c seeding it and a tracker that
// names the seeder to our session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Settings/StoredSettings.h"
#include "Publisher.h"

namespace Agent::Testing {

using Shared::BitTorrent::Testing::ReadWhole;
using Shared::BitTorrent::Testing::TempFolder;
using Shared::BitTorrent::Testing::WriteWhole;

inline constexpr std::chrono::seconds kBound(180);

// Polls `done` until it holds or the bound passes.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds bound = kBound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Standard output captured for the life of the object, so that a failed assertion does not leave
// the capture open for the next test.
class CapturedStdout {
public:
    CapturedStdout() { ::testing::internal::CaptureStdout(); }
    ~CapturedStdout() {
        if (!taken_) ::testing::internal::GetCapturedStdout();
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    std::string Take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool taken_ = false;
};

// A tracker reply naming peers on 127.0.0.1 in the compact form.
inline std::string PeersReply(std::initializer_list<uint16_t> ports) {
    std::string peers;
    for (uint16_t port : ports) {
        peers += std::string("\x7f\x00\x00\x01", 4);
        peers += char(port >> 8);
        peers += char(port & 0xFF);
    }
    return "d8:intervali1800e5:peers" + std::to_string(peers.size()) + ":" + peers + "e";
}

// One product on disk with its torrent file, and optionally aria2c seeding it.
struct SeededProduct {
    SeededProduct(const TempFolder& folder, const std::string& name, size_t size, uint32_t seed,
                  const std::string& announce) {
        Vexmoor::Publisher::Product product(name, 32768, seed);
        product.AddLoose("data.bin", size);
        product.TopLevel()["announce"] = announce;
        data = product.Files()[0].data;
        seedRoot = folder / (name + "-seed");
        product.WriteTo(seedRoot);
        torrent = product.Torrent();
        torrentPath = folder / (name + ".torrent");
        WriteWhole(torrentPath, torrent);
    }
    // False with a reason when aria2c could not seed.
    bool StartSeeding(std::string* why) {
        seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, why);
        return seeder != nullptr;
    }
    uint16_t Port() const { return seeder ? seeder->Port() : 0; }

    std::string data;
    std::string seedRoot;
    std::string torrent;
    std::string torrentPath;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SessionOptions options;
        options.listenAddress = "127.0.0.1";
        options.networkFeatures = false;
        options.updateIntervalMs = 100;
        DownloadEngine::SetSessionOptions(options);
        // The session binds a port of its own (ListenPort reads it back).
        AgentTest::StoreSettings({{"ListenPortMin", "0"}, {"ListenPortMax", "0"}});
        engine_ = DownloadEngine::Create();
    }
    void TearDown() override {
        GetAgentOptions().adminMode = false;
        DownloadEngine::SetNetworkCheck({});
        engine_->Release();
        EXPECT_EQ(DownloadEngine::Instance(), nullptr) << "the test's engine outlived it";
    }

    AgentTest::ScopedLogFolder logs_;
    TempFolder folder_;
    DownloadEngine* engine_ = nullptr;
};

}  // namespace Agent::Testing
