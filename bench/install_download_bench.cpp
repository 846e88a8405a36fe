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
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Products/Installer.h"
#include "Agent/Settings/StoredSettings.h"
#include "Packages/URL/testdata/NginxServer.h"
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

// Builds a bencoded tracker reply with one compact peer: four address bytes, then the port with
// its high byte first. Port 6881 is 0x1AE1, so it ends in 0x1A, 0xE1, and "6:" is the length of
// the whole entry. The explicit length 4 is needed because the address contains zero bytes, at
// which a plain C string would end.
std::string PeersReply(uint16_t port) {
    const std::string peer = std::string("\x7f\x00\x00\x01", 4) + char(port >> 8) + char(port & 0xFF);
    return "d8:intervali1800e5:peers6:" + peer + "e";
}

// Keeps the last result reported. It starts as false, so a task that ends without calling
// OnComplete counts as failed. The mutex lets the callbacks come from a different thread than the
// one that reads the result.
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
    ScriptedTracker tracker;
    Product product("Game", 262144, 41);
    // Eight files of 32 << 20 = 33,554,432 bytes make 268,435,456 bytes, the 256 MiB being
    // measured.
    for (int i = 0; i < 8; ++i) {
        ProductFile file;
        file.path = "Data/file" + std::to_string(i) + ".bin";
        file.data = MakeBytes(32u << 20, static_cast<std::uint32_t>(i));
        product.Add(std::move(file));
    }
    // The announce URL has to be set before Torrent() is called below, so that the copy on disk
    // and the copy served by nginx both name this tracker.
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    TempFolder seed;
    product.WriteTo(seed.Path());
    const std::string torrentPath = seed / "game.torrent";
    WriteWhole(torrentPath, product.Torrent());
    nginx.WriteDocument("game.torrent", product.Torrent());
    std::string why;
    // The seeder is started before the tracker's answer is set, because that answer carries the
    // seeder's port.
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
    // The same free port is stored as both minimum and maximum, which leaves a range of exactly
    // one port. Settings and session options are both in place before the engine is created.
    const uint16_t port = Vexmoor::Publisher::FreeLoopbackPort();
    AgentTest::StoreSettings(
        {{"ListenPortMin", std::to_string(port)}, {"ListenPortMax", std::to_string(port)}});
    Agent::DownloadEngine* engine = Agent::DownloadEngine::Create();
    engine->SignalStart();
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
    // One entry of 300 << 20 = 314,572,800 bytes, somewhat more than the 268,435,456 bytes of file
    // data.
    body["install_progress_info"] = ::Json::Element(::Json::Array{::Json::Element(int64_t(300) << 20)});
    form.ReadRequest(body);

    // Shared by both sides and never reset, so a failure in one round marks the whole benchmark as
    // failed once the rounds are over.
    bool failed = false;
    const auto ours = [&] {
        // Declared outside the inner block so that the listener outlives this scope's reference to
        // the installer, which was given its address.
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
    // Each run downloads into a new folder, so aria2c finds no data from an earlier round. It
    // reads the torrent from disk, while the installer's time includes fetching it from nginx.
    const auto baseline = [&] {
        TempFolder folder;
        std::string reason;
        auto fetcher = Aria2Peer::Fetch(torrentPath, folder.Path(), &reason);
        int exitStatus = -1;
        // The order of the tests keeps a null fetcher from being dereferenced. A wait that does
        // not succeed within 600 seconds counts as a failure, and so does a nonzero exit status.
        failed = failed || !fetcher || !fetcher->WaitForExit(std::chrono::seconds(600), &exitStatus) ||
                 exitStatus != 0;
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    // Teardown comes before the failure is reported, so it runs either way: the engine callback is
    // unregistered and the product reference dropped before the download engine is released.
    RegisterInstallerEngine(nullptr);
    gameProduct = nullptr;
    engine->Release();
    if (failed) state.SkipWithError("an installer data download did not complete");
    state.counters["time_ratio"] = s.Time();
    std::printf(
        "installer data 256 MiB from an aria2c seeder: installer task %.2f s, aria2c %.2f s, ratio %.2f\n",
        s.ours, s.baseline, s.Time());
}

// The count is fixed at two because every round moves the 256 MiB once for each side.
BENCHMARK(BM_InstallerDataAgainstAria2)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
