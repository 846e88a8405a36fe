// 256 MiB of installer data fetched by the installer task (its torrent file from nginx, its data
// through the download engine into its temporary folder, then an engine that does nothing)
// against aria2c downloading the same torrent from the same seeder, in the same run. Prints the
// time ratio (ours / aria2c's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Products/Installer.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "SeededProduct.h"
#include "SideBySide.h"

namespace {

class Outcome : public Agent::UpdateListener {
public:
    void OnError(int32_t, int32_t) override { Set(false); }
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t) override {}
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {}
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t) override { Set(true); }
    bool Completed() {
        std::lock_guard<std::mutex> lock(lock_);
        return completed_;
    }

private:
    void Set(bool completed) {
        std::lock_guard<std::mutex> lock(lock_);
        completed_ = completed;
    }
    std::mutex lock_;
    bool completed_ = false;
};

void BM_InstallerDataAgainstAria2(benchmark::State& state) {
    Vexmoor::URL::TestSupport::NginxServer nginx;
    if (!nginx.Available()) {
        state.SkipWithError(nginx.Reason().c_str());
        return;
    }
    BenchSupport::SeededProduct seeded(41);
    nginx.WriteDocument("game.torrent", seeded.product.Torrent());
    std::string why;
    if (!seeded.Seed(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    Agent::DownloadEngine* engine = BenchSupport::StartLoopbackEngine();
    // The engine's run is not measured: it only reports that it is done.
    RegisterInstallerEngine([](const InstallerProductFields&, const std::vector<std::string>&) {
        GetInstallerMessages().SetProgress(1.0f);
        return 0;
    });
    Agent::ProductRef gameProduct(new Agent::Product("bench"));
    Agent::InstallerHandshaking form;
    form.SetUid("bench");
    ::Json::Object body;
    body["tome_torrent"] = ::Json::Element(nginx.Url("/game.torrent"));
    body["install_progress_info"] = ::Json::Element(::Json::Array{::Json::Element(int64_t(300) << 20)});
    form.ReadRequest(body);

    bool failed = false;
    const auto ours = [&] {
        Outcome outcome;
        {
            Vexmoor::Jobs::RefPtr<Agent::Installer> installer(new Agent::Installer(gameProduct.get(), &form));
            installer->AddUpdateListener(&outcome);
            installer->SetSource(1);
            failed = failed || !installer->Start();
            installer->Wait();
        }
        failed = failed || !outcome.Completed();
    };
    const auto baseline = [&] { failed = failed || !BenchSupport::Aria2Fetches(seeded.torrentPath); };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    RegisterInstallerEngine(nullptr);
    gameProduct = nullptr;
    engine->Release();
    if (failed) state.SkipWithError("an installer data download did not complete");
    state.counters["time_ratio"] = s.Time();
    std::printf(
        "installer data 256 MiB from an aria2c seeder: installer task %.2f s, aria2c %.2f s, ratio %.2f\n",
        s.ours, s.baseline, s.Time());
}

BENCHMARK(BM_InstallerDataAgainstAria2)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
