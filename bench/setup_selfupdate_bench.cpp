// The Bootstrapper's own update: a 64 MiB setup archive published on nginx as the patch service
// publishes it (with its MD5 blocks, split in 1 MiB pieces) and streamed into the product setup
// folder by SetupData::DownloadSetup, against the curl program fetching the same whole file from the
// same nginx into a file, in the same iteration. The counter is our throughput as a share of curl's
// (goal: at least 0.8). Skipped, with the reason, when nginx is not installed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "SideBySide.h"
#include "testdata/SetupTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace Bootstrapper;

constexpr size_t kSize = 64u << 20;

struct Fixture {
    Vexmoor::URL::TestSupport::NginxServer nginx;
    SetupTest::ScratchFolder scratch;
    std::unique_ptr<Locator> locator;
    std::string manifest, curlOutput;

    Fixture() {
        if (!nginx.Available()) return;
        const std::string bundle = scratch / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle, "2.0.0.2040");
        const std::string orvalis = scratch / "Shared/Orvalis";
        locator = std::make_unique<Locator>(bundle);
        locator->SetOrvalisFolder(orvalis);
        locator->SetLocale("enUS");
        locator->Resolve();
        Vexmoor::Streaming::Testing::Publish(
            nginx, "SetupOSX.pkv", Vexmoor::Streaming::Testing::MakeSource(kSize, 5), 65536, 1u << 20);
        manifest = scratch / "setup.mfil";
        const std::string relative =
            fs::relative(locator->GetSetupDownloadPath(), fs::path(orvalis)).generic_string();
        std::ofstream(manifest, std::ios::binary)
            << "transport=tr\r\n\tmd5size=65536\r\n\tsplitsize=1048576\r\n"
            << "server=mirror\r\n\tlocation=" << nginx.Url("/") << "\r\n"
            << "file=" << relative << "\r\n\tname=SetupOSX.pkv\r\n\tsize=" << kSize
            << "\r\n\ttransportitem=tr\r\n";
        curlOutput = scratch / "curl.out";
    }

    bool Download() {
        Vexmoor::Streaming::ShutdownStreaming();
        std::error_code ignored;
        fs::remove_all(fs::path(locator->GetSetupDownloadPath()).parent_path(), ignored);
        try {
            SetupData data(locator.get(), nullptr, nullptr);
            data.manifestUrl = manifest;
            data.DownloadSetup();
        } catch (...) {
            return false;
        }
        Vexmoor::Streaming::ShutdownStreaming();
        return true;
    }

    bool Curl() {
        const std::string command = "curl -sf -o '" + curlOutput + "' '" + nginx.Url("/SetupOSX.pkv") + "'";
        return std::system(command.c_str()) == 0;
    }
};

void BM_SelfUpdateDownload(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.nginx.Available()) {
        state.SkipWithError(fixture.nginx.Reason().c_str());
        return;
    }
    bool ok = true;
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(
        state, 1, [&] { ok = fixture.Download() && ok; }, [&] { ok = fixture.Curl() && ok; });
    if (!ok) state.SkipWithError("a download failed");
    state.counters["speed_of_curl"] = seconds.Speed();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_SelfUpdateDownload)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace
