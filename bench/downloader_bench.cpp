// A 256 MiB product downloaded through a DownloaderObj (the engine's session, its status object
// polled as the installer task polls it) against aria2c downloading the same torrent from the same
// seeder, in the same run. Both learn the seeder from one tracker on loopback. Prints the time
// ratio (ours / aria2c's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/DownloaderObj.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Settings/StoredSettings.h"
#include "Publisher.h"
#include "SideBySide.h"

namespace {

using Shared::BitTorrent::Testing::TempFolder;
using Shared::BitTorrent::Testing::WriteWhole;
using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::MakeBytes;
using Vexmoor::Publisher::Product;
using Vexmoor::Publisher::ProductFile;
using Vexmoor::Publisher::ScriptedTracker;

std::string PeersReply(uint16_t port) {
    const std::string peer = std::string("\x7f\x00\x00\x01", 4) + char(port >> 8) + char(port & 0xFF);
    return "d8:intervali1800e5:peers6:" + peer + "e";
}

void BM_DownloaderAgainstAria2(benchmark::State& state) {
    ScriptedTracker tracker;
    Product product("Game", 262144, 31);
    for (int i = 0; i < 8; ++i) {
        ProductFile file;
        file.path = "Data/file" + std::to_string(i) + ".bin";
        // Eight files of 32 MiB make up the 256 MiB.
        file.data = MakeBytes(32u << 20, static_cast<std::uint32_t>(i));
        product.Add(std::move(file));
    }
    // Set before the torrent is written out, because both clients and the seeder work from that
    // file.
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    TempFolder seed;
    product.WriteTo(seed.Path());
    const std::string torrentPath = seed / "game.torrent";
    WriteWhole(torrentPath, product.Torrent());
    std::string why;
    auto seeder = Aria2Peer::Seed(torrentPath, seed.Path(), &why);
    if (!seeder) {
        state.SkipWithError(why.c_str());
        return;
    }
    tracker.Answer(200, PeersReply(seeder->Port()));

    Agent::SessionOptions options;
    options.listenAddress = "127.0.0.1";
    options.networkFeatures = false;
    Agent::DownloadEngine::SetSessionOptions(options);
    const uint16_t port = Vexmoor::Publisher::FreeLoopbackPort();
    // Equal bounds narrow the range to the one port found free.
    AgentTest::StoreSettings(
        {{"ListenPortMin", std::to_string(port)}, {"ListenPortMax", std::to_string(port)}});
    Agent::DownloadEngine* engine = Agent::DownloadEngine::Create();
    engine->SignalStart();

    // Shared by both sides and never cleared, so one bad round marks the whole run.
    bool failed = false;
    const auto ours = [&] {
        TempFolder folder;
        auto* task = new Agent::DownloaderObj(torrentPath, folder.Path(), nullptr);
        task->AddRef();
        auto* status = new Agent::StatusInfo;
        status->AddRef();
        task->SetStatus(status);
        task->Start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        // Completion is noticed up to a sleep late, about 5 ms, which counts in our time. After
        // 600 seconds the loop gives up, and the check below turns that into a failure.
        while (status->GetProgress() < 1.0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        failed = failed || status->GetProgress() < 1.0;
        task->Cancel();
        // Waited for before the references are dropped and before the folder, declared first, is
        // destroyed.
        task->Wait();
        task->Release();
        status->Release();
    };
    const auto baseline = [&] {
        TempFolder folder;
        std::string reason;
        auto fetcher = Aria2Peer::Fetch(torrentPath, folder.Path(), &reason);
        int exitStatus = -1;
        // Short-circuiting keeps a null fetcher from being dereferenced, and exitStatus is tested
        // only after a successful wait.
        failed = failed || !fetcher || !fetcher->WaitForExit(std::chrono::seconds(600), &exitStatus) ||
                 exitStatus != 0;
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    engine->Release();
    if (failed) state.SkipWithError("a download did not complete");
    state.counters["time_ratio"] = s.Time();
    std::printf("download 256 MiB from an aria2c seeder: DownloaderObj %.2f s, aria2c %.2f s, ratio %.2f\n",
                s.ours, s.baseline, s.Time());
}

BENCHMARK(BM_DownloaderAgainstAria2)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
