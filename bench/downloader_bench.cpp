// A 256 MiB product downloaded through a DownloaderObj (the engine's session, its status object
// polled as the installer task polls it) against aria2c downloading the same torrent from the same
// seeder, in the same run. Both learn the seeder from one tracker on loopback. Prints the time
// ratio (ours / aria2c's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "Agent/Engine/DownloaderObj.h"
#include "Agent/Engine/StatusInfo.h"
#include "SeededProduct.h"
#include "SideBySide.h"

namespace {

using Shared::BitTorrent::Testing::TempFolder;

void BM_DownloaderAgainstAria2(benchmark::State& state) {
    BenchSupport::SeededProduct seeded(31);
    const std::string& torrentPath = seeded.torrentPath;
    std::string why;
    if (!seeded.Seed(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    Agent::DownloadEngine* engine = BenchSupport::StartLoopbackEngine();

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
        while (status->GetProgress() < 1.0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        failed = failed || status->GetProgress() < 1.0;
        task->Cancel();
        task->Wait();
        task->Release();
        status->Release();
    };
    const auto baseline = [&] { failed = failed || !BenchSupport::Aria2Fetches(torrentPath); };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    engine->Release();
    if (failed) state.SkipWithError("a download did not complete");
    state.counters["time_ratio"] = s.Time();
    std::printf("download 256 MiB from an aria2c seeder: DownloaderObj %.2f s, aria2c %.2f s, ratio %.2f\n",
                s.ours, s.baseline, s.Time());
}

BENCHMARK(BM_DownloaderAgainstAria2)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
