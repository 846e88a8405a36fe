// The repair's check of 1 GiB of product data already present (POST /repair's task in this
// process: the product's refresh, streaming set-up and the full check of every piece through the
// engine's session) against the torrent library's own check of the same data with its default
// storage, in the same run. Prints the time ratio (ours / the library's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <thread>

#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/Product.h"
#include "Agent/Settings/StoredSettings.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Updating/RepairOnDemand.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "Publisher.h"
#include "SeededProduct.h"
#include "SideBySide.h"
#include "System/Hash/MD5.h"

namespace {

using Shared::BitTorrent::Testing::TempFolder;
using Shared::BitTorrent::Testing::WriteWhole;

// Writes a product of four loose files to an install folder, serves its manifest part from a local
// nginx, and has the same folder checked in turn by the engine's repair and by a bare libtorrent
// session. Both sides work from the same torrent bytes, one through the file in the install folder
// and the other from memory. The engine and the product are set up once, outside the timed part,
// and a failure on either side is remembered and reported after the clean-up.
constexpr int kFiles = 4;
constexpr size_t kFileSize = size_t(256) << 20;

void BM_RepairCheckAgainstLibraryRecheck(benchmark::State& state) {
    AgentTest::ScopedLogFolder logs;
    Vexmoor::URL::TestSupport::NginxServer nginx;
    if (!nginx.Available()) {
        state.SkipWithError(nginx.Reason().c_str());
        return;
    }
    TempFolder folder;
    const std::string install = folder / "Game";
    Vexmoor::Publisher::Product published("game", 262144, 77);
    std::string part = "version=2\n";
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        published.AddLoose(name, kFileSize).priorities = {0};
        // Flag 0x10 marks a loose file: without it the patch step takes the item for an archive.
        part += "file=game/" + name + "\n\tname=game/" + name + "\n\tsize=" + std::to_string(kFileSize) +
                "\n\tflags=16\n\ttag=base\n";
    }
    // Set before the torrent is made below, so that its bytes carry this loopback tracker.
    published.TopLevel()["announce"] = "http://127.0.0.1:1/announce";
    published.WriteTo(install);
    const std::string torrent = published.Torrent();
    WriteWhole(install + "/game.torrent", torrent);
    // The streaming manifest's part, named by its digest, on the product's server.
    uint8_t digest[16];
    // The part has to be complete by now: its digest names the document on the server and is also
    // the product's mfil_hash, and a later change to the text would match neither.
    MD5Digest(part.data(), part.size(), digest);
    char hex[33];
    // Each call writes two digits and a terminator, which the next call overwrites; the last
    // terminator lands at index 32, hence the 33 bytes.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    nginx.WriteDocument(std::string("game-0-") + hex + ".mfil", part);

    Agent::SessionOptions options;
    options.updateIntervalMs = 100;
    Agent::DownloadEngine* engine = BenchSupport::StartLoopbackEngine(options);

    Vexmoor::Jobs::RefPtr<Agent::Product> product(new Agent::Product("game1"));
    // The configuration XML has quotation marks of its own and the folder is an arbitrary path, so
    // both are quoted as JSON strings; the digest is plain hex and goes in as it is.
    product->Load(AgentTest::Parsed(
        R"({"product": "game", "torrent_file_path": "game.torrent", "manifest_file_path": "game.mfil",
            "mfil_hash": ")" +
        std::string(hex) + R"(", "playable": true, "use_old_updater": true, "config_xml": )" +
        AgentTest::Quoted("<c><version product=\"game\"><server id=\"one\" url=\"" + nginx.Url("/") +
                          "\"/><threshold red=\"0\" yellow=\"2147483647\" speed=\"0\"/></version></c>") +
        R"(, "install_dir": )" + AgentTest::Quoted(install) + "}"));

    bool failed = false;
    // Every run makes a new repair object and waits for its end. Completion alone is not enough,
    // as the product must also be playable afterwards. Once set, failed stays set, so a later good
    // run cannot hide an earlier bad one.
    const auto ours = [&] {
        Vexmoor::Jobs::RefPtr<Agent::HDFileRepairOnDemand> repair(
            new Agent::HDFileRepairOnDemand(product.get()));
        repair->Start();
        repair->Wait();
        failed =
            failed || repair->GetState() != Agent::HDFileRepairOnDemand::kComplete || !product->IsPlayable();
    };
    // The session is made and destroyed inside the lambda, so its start and shutdown count towards
    // the library's time.
    const auto baseline = [&] {
        lt::settings_pack pack;
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        lt::session session(pack);
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(
            lt::span<char const>(torrent.data(), long(torrent.size())), lt::from_span);
        params.save_path = install;
        lt::torrent_handle handle = session.add_torrent(params);
        // A piece that is absent or fails its hash would leave the torrent downloading, never
        // seeding or finished; the limit turns that into a reported failure instead of an endless
        // wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(900);
        for (;;) {
            const lt::torrent_status status = handle.status();
            if (status.state == lt::torrent_status::seeding || status.state == lt::torrent_status::finished)
                break;
            if (std::chrono::steady_clock::now() > until) {
                failed = true;
                break;
            }
            // The end is noticed up to about 5 ms late, which is little against a check of 1 GiB.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        session.remove_torrent(handle);
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    // Our reference to the product is dropped while the engine still exists, and only after the
    // last run, because the repair lambda uses it.
    product = nullptr;
    engine->Release();
    // Tested after the release, so a failed run goes through the same clean-up as a good one.
    if (failed) state.SkipWithError("a check did not complete");
    // Ours over the library's: 6 s against 4 s gives 1.5, and below 1 the repair is the faster.
    state.counters["time_ratio"] = s.Time();
    // The size in the text is written out by hand and stands for kFiles times kFileSize, 4 x 256
    // MiB, so it has to change along with them.
    std::printf("check 1 GiB present: repair %.2f s, library recheck %.2f s, ratio %.2f\n", s.ours,
                s.baseline, s.Time());
}

BENCHMARK(BM_RepairCheckAgainstLibraryRecheck)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
