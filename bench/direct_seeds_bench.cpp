// 256 MiB of a product fetched through direct seeds (our range requests
// handing pieces to the session) from nginx on one and on five loopback
// addresses, over http and over https, against curl fetching the same ranges
// (1 MiB each, in turn from the same servers) from the same nginx in the same
// run. Prints the MB/s ratio (ours / curl's; goal at least 0.9). Run with
// --benchmark_repetitions=5 and read the medians.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Packages/URL/DownloadURL.h"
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

constexpr size_t kRange = 1u << 20;

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

struct Sink {
    std::string* data;
    size_t at;
};

size_t WriteAt(char* data, size_t size, size_t count, void* sink) {
    auto* out = static_cast<Sink*>(sink);
    std::memcpy(out->data->data() + out->at, data, size * count);
    out->at += size * count;
    return size * count;
}

// The same ranges as ours ask for, on one kept-alive connection a server, into the files.
void FetchRanges(CURL* curl, const SeedServers& servers, int seeds, const TempFolder& folder) {
    int server = 0;
    for (int i = 0; i < kFiles; ++i) {
        std::string data(kFileSize, '\0');
        const std::string url = "/Game/Data/file" + std::to_string(i) + ".bin";
        for (size_t at = 0; at < kFileSize; at += kRange) {
            Sink sink{&data, at};
            const std::string range = std::to_string(at) + "-" + std::to_string(at + kRange - 1);
            curl_easy_setopt(curl, CURLOPT_URL, servers.Url(server, url).c_str());
            curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteAt);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
            curl_easy_perform(curl);
            server = (server + 1) % seeds;
        }
        FILE* out = std::fopen((folder / ("file" + std::to_string(i) + ".bin")).c_str(), "wb");
        if (out == nullptr) continue;
        std::fwrite(data.data(), 1, data.size(), out);
        std::fclose(out);
    }
}

void Run(benchmark::State& state, int seeds, bool tls) {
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
    if (tls) servers.UseTls();
    if (!servers.Start()) {
        state.SkipWithError(servers.Reason().c_str());
        return;
    }
    std::string urls;
    for (int i = 0; i < seeds; ++i) urls += (i ? "|" : "") + servers.Url(i);
    product.TopLevel()["direct download"] = urls;
    const std::string torrent = product.Torrent();
    Vexmoor::URL::SetExtraCertificateAuthorities(tls ? servers.CertificatePath().c_str() : nullptr);

    // One session for the run, as the Agent keeps one: each round adds the torrent into a fresh
    // folder, waits for its end and removes it.
    RecordingSink sink;
    DownloaderSetup setup;
    setup.sink = &sink;
    setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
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
        // curl keeps a connection to each server in its cache, as ours does.
        CURL* handle = curl_easy_init();
        if (tls) curl_easy_setopt(handle, CURLOPT_CAINFO, servers.CertificatePath().c_str());
        FetchRanges(handle, servers, seeds, folder);
        curl_easy_cleanup(handle);
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, curl);
    // For comparison only: curl fetching whole files from the first server, no ranges.
    const auto wholeStart = std::chrono::steady_clock::now();
    {
        TempFolder folder;
        CURL* handle = curl_easy_init();
        if (tls) curl_easy_setopt(handle, CURLOPT_CAINFO, servers.CertificatePath().c_str());
        for (int i = 0; i < kFiles; ++i) {
            FILE* out = std::fopen((folder / ("file" + std::to_string(i) + ".bin")).c_str(), "wb");
            if (out == nullptr) continue;
            curl_easy_setopt(handle, CURLOPT_URL,
                             servers.Url(0, "/Game/Data/file" + std::to_string(i) + ".bin").c_str());
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteToFile);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, out);
            curl_easy_perform(handle);
            std::fclose(out);
        }
        curl_easy_cleanup(handle);
    }
    const double wholeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wholeStart).count();
    const double megabytes = double(kFiles) * double(kFileSize) / 1e6 * double(state.iterations());
    state.counters["ours_MBps"] = s.ours > 0 ? megabytes / s.ours : 0;
    state.counters["curl_MBps"] = s.baseline > 0 ? megabytes / s.baseline : 0;
    state.counters["speed_ratio"] = s.Speed();
    std::printf("direct bytes of the last round: %lld; curl whole files (one round) %.1f MB/s\n",
                (long long)direct, double(kFiles) * double(kFileSize) / 1e6 / wholeSeconds);
    Vexmoor::URL::SetExtraCertificateAuthorities(nullptr);
    std::printf("256 MiB through %d %s seed%s: ours %.1f MB/s, curl %.1f MB/s, ratio %.2f\n", seeds,
                tls ? "https" : "http", seeds > 1 ? "s" : "", s.ours > 0 ? megabytes / s.ours : 0,
                s.baseline > 0 ? megabytes / s.baseline : 0, s.Speed());
}

void BM_OneSeedAgainstCurl(benchmark::State& state) {
    Run(state, 1, false);
}
void BM_FiveSeedsAgainstCurl(benchmark::State& state) {
    Run(state, 5, false);
}
void BM_OneHttpsSeedAgainstCurl(benchmark::State& state) {
    Run(state, 1, true);
}
void BM_FiveHttpsSeedsAgainstCurl(benchmark::State& state) {
    Run(state, 5, true);
}

BENCHMARK(BM_OneSeedAgainstCurl)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FiveSeedsAgainstCurl)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OneHttpsSeedAgainstCurl)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FiveHttpsSeedsAgainstCurl)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
