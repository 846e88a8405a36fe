// 256 MiB of a product fetched through direct seeds (our HTTP range connections
// handing pieces to the session) from nginx on one and on five loopback
// addresses, against curl fetching the same files from the same nginx in the
// same run. Prints the MB/s ratio (ours / curl's; goal at least 0.9).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"
#include "SideBySide.h"

namespace {

using Shared::BitTorrent::Downloader;
using Shared::BitTorrent::DownloaderSetup;
using Shared::BitTorrent::TorrentAddOptions;
using Shared::BitTorrent::TorrentRecord;
using Shared::BitTorrent::Testing::RecordingSink;
using Shared::BitTorrent::Testing::TempFolder;
using Vexmoor::Publisher::MakeBytes;
using Vexmoor::Publisher::Product;
using Vexmoor::Publisher::ProductFile;
using Vexmoor::Publisher::SeedServers;

constexpr int kFiles = 8;
constexpr size_t kFileSize = 32u << 20;

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void Fetch(CURL* curl, const std::string& url, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    curl_easy_perform(curl);
    std::fclose(out);
}

void Run(benchmark::State& state, int seeds) {
    Product product("Game", 262144, 41);
    for (int i = 0; i < kFiles; ++i) {
        ProductFile file;
        file.path = "Data/file" + std::to_string(i) + ".bin";
        file.data = MakeBytes(kFileSize, static_cast<std::uint32_t>(i));
        product.Add(std::move(file));
    }
    TempFolder www;
    product.WriteTo(www.Path());
    SeedServers servers(www.Path(), seeds);
    if (!servers.Start()) {
        state.SkipWithError(servers.Reason().c_str());
        return;
    }
    std::string urls;
    for (int i = 0; i < seeds; ++i) urls += (i ? "|" : "") + servers.Url(i);
    product.TopLevel()["direct download"] = urls;
    const std::string torrent = product.Torrent();

    // One session for the run, as the Agent keeps one: each round adds the torrent into a fresh
    // folder, waits for its end and removes it.
    RecordingSink sink;
    DownloaderSetup setup;
    setup.sink = &sink;
    setup.listenPortMin = setup.listenPortMax = Vexmoor::Publisher::FreeLoopbackPort();
    setup.listenAddress = "127.0.0.1";
    setup.networkFeatures = false;
    Downloader downloader(std::move(setup));
    int64_t direct = 0;
    const auto ours = [&] {
        TempFolder folder;
        const int finished = sink.CountOf("finished");
        TorrentRecord* record =
            downloader.AddTorrentFromBuffer(&sink, torrent, folder.Path(), TorrentAddOptions{});
        if (record == nullptr) return;
        sink.WaitFor([&] { return sink.CountOf("finished") > finished; });
        direct = record->Web()->DirectTotal();
        downloader.RemoveTorrent(record);
        sink.WaitFor([&] { return downloader.TorrentCount() == 0; });
    };
    const auto curl = [&] {
        TempFolder folder;
        CURL* handle = curl_easy_init();
        for (int i = 0; i < kFiles; ++i)
            Fetch(handle, servers.Url(0, "/Game/Data/file" + std::to_string(i) + ".bin"),
                  folder / ("file" + std::to_string(i) + ".bin"));
        curl_easy_cleanup(handle);
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, curl);
    const double megabytes = double(kFiles) * double(kFileSize) / 1e6 * double(state.iterations());
    state.counters["ours_MBps"] = s.ours > 0 ? megabytes / s.ours : 0;
    state.counters["curl_MBps"] = s.baseline > 0 ? megabytes / s.baseline : 0;
    state.counters["speed_ratio"] = s.Speed();
    std::printf("direct bytes of the last round: %lld\n", (long long)direct);
    std::printf("256 MiB through %d seed%s: ours %.1f MB/s, curl %.1f MB/s, ratio %.2f\n", seeds,
                seeds > 1 ? "s" : "", s.ours > 0 ? megabytes / s.ours : 0,
                s.baseline > 0 ? megabytes / s.baseline : 0, s.Speed());
}

void BM_OneSeedAgainstCurl(benchmark::State& state) {
    Run(state, 1);
}
void BM_FiveSeedsAgainstCurl(benchmark::State& state) {
    Run(state, 5);
}

BENCHMARK(BM_OneSeedAgainstCurl)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FiveSeedsAgainstCurl)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
