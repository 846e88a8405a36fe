// The session driver against the bare session over the same storage back end,
// in the same run: a 256 MiB product downloaded from aria2c over loopback, the
// driver's way (its thread pumping alerts and refreshing snapshots every
// second, the priority manager, the release at the finish) and the bare way
// (alerts pumped until every file is finalised).
// Prints the throughput ratio (bare time / driver time). Then the CPU time of
// the driver's thread over an idle spell with one torrent.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/StorageSession.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"
#include "SideBySide.h"

namespace {

using namespace Shared::BitTorrent;
using namespace Shared::BitTorrent::Testing;
using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::MakeBytes;
using Vexmoor::Publisher::Product;
using Vexmoor::Publisher::ProductFile;

Product LargeProduct(int mib) {
    Product product("Game", 262144, 31);
    for (int i = 0; i < mib / 32; ++i) {
        ProductFile file;
        file.path = "Data/file" + std::to_string(i) + ".bin";
        file.data = MakeBytes(32u << 20, static_cast<std::uint32_t>(i));
        product.Add(std::move(file));
    }
    return product;
}

// Waits for the release that ends a download.
class WaitingSink : public NotificationSink, public TorrentSink {
public:
    bool KeepRunning() override { return true; }
    void OnTorrentAdded(TorrentRecord&) override {}
    void OnTorrentRemoved(TorrentRecord&) override {}
    void OnStatusUpdate(TorrentRecord&, const StatusSnapshot&) override {}
    void OnFilesReleased(TorrentRecord&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool WaitReleased(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// The bare session's transports: TCP only (aria2c speaks no uTP, and a first uTP attempt
// would cost the driver's run a connect time-out the bare run does not pay).
class SameTransports : public Config {
public:
    void ApplyTo(SessionSettings& settings) override {
        settings.pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        settings.pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        settings.pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    }
};
SameTransports sameTransports;

DownloaderSetup Setup(WaitingSink& sink) {
    DownloaderSetup setup;
    setup.sink = &sink;
    setup.config = &sameTransports;
    setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
    setup.listenAddress = "127.0.0.1";
    setup.networkFeatures = false;
    setup.storage = StorageRegistry::Create();
    return setup;
}

void BM_DriverDownload(benchmark::State& state) {
    const Product product = LargeProduct(256);
    TempFolder seed;
    product.WriteTo(seed.Path());
    WriteWhole(seed / "game.torrent", product.Torrent());
    std::string why;
    auto peer = Aria2Peer::Seed(seed / "game.torrent", seed.Path(), &why);
    if (!peer) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string torrent = product.Torrent();
    const auto driver = [&] {
        TempFolder folder;
        WaitingSink sink;
        Shared::BitTorrent::Downloader downloader(Setup(sink));
        TorrentRecord* record =
            downloader.AddTorrentFromBuffer(&sink, torrent, folder.Path(), {}, false, false);
        if (record == nullptr) return;
        record->ConnectPeer("127.0.0.1", peer->Port());
        sink.WaitReleased(std::chrono::seconds(600));
    };
    const auto bare = [&] {
        TempFolder folder;
        StorageSession session;
        lt::torrent_handle handle = session.Add(torrent, folder.Path());
        ConnectLoopback(handle, peer->Port());
        // Done like the driver's download: every piece in and every file finalised (assembled
        // from its chunk log). Stopping at the first look that saw the torrent seeding left the
        // files whose completion came in the same batch of alerts as logs, never assembled.
        const int files = handle.torrent_file()->num_files();
        session.WaitFor(
            [&] { return int(session.Completed().size()) == files && handle.status().is_seeding; },
            std::chrono::seconds(600));
        session.Registry().ReleaseFiles(session.InfoHash());
    };
    // One untimed download first: the first fetch from a fresh aria2c (its first reads of the
    // seed files, the page cache filling) took a second longer, and always fell to the driver.
    bare();
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, driver, bare);
    state.counters["throughput_ratio"] = s.Speed();
    std::printf("download 256 MiB from aria2c: driver %.2f s, bare session %.2f s, throughput ratio %.2f\n",
                s.ours, s.baseline, s.Speed());
}

// User plus system CPU seconds of this process's thread named `name` (the kernel keeps 15 characters).
double ThreadCpuSeconds(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    double seconds = -1;
    while (dirent* entry = readdir(tasks)) {
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(base + "/comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name.substr(0, 15)) continue;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the name in parentheses: state is field 3, utime 14, stime 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    closedir(tasks);
    return seconds;
}

void BM_DriverThreadIdle(benchmark::State& state) {
    Product product("Idle", 262144, 32);
    ProductFile file;
    file.path = "data.bin";
    file.data = MakeBytes(8u << 20, 7);
    product.Add(std::move(file));
    const std::string torrent = product.Torrent();
    TempFolder folder;
    WaitingSink sink;
    Shared::BitTorrent::Downloader downloader(Setup(sink));
    if (downloader.AddTorrentFromBuffer(&sink, torrent, folder.Path(), {}, false, false) == nullptr) {
        state.SkipWithError("no torrent");
        return;
    }
    // Past the add's check, so that only the idle loop is measured.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const char* name = "Shared::BitTorrent::Downloader::Thread";
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double before = ThreadCpuSeconds(name);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ThreadCpuSeconds(name) - before;
    }
    state.counters["cpu_share_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    std::printf("driver thread, one idle torrent: %.3f s CPU in %.1f s (%.3f%%)\n", cpu, wall,
                wall > 0 ? 100.0 * cpu / wall : 0);
}

BENCHMARK(BM_DriverDownload)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DriverThreadIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
