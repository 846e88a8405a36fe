// The storage back end against the torrent library's own disk I/O, in the
// same run: a 256 MiB product downloaded from aria2c over loopback, and the
// start check of 1 GiB already present (our check against the library's
// recheck of the same files). Prints each time ratio (ours / library's).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "Agent/BitTorrent/testdata/StorageSession.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"
#include "SideBySide.h"

namespace {

using namespace Shared::BitTorrent::Testing;
using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::MakeBytes;
using Vexmoor::Publisher::Product;
using Vexmoor::Publisher::ProductFile;

// Loose files and streamed files, `mib` MiB in all, in 256 KiB pieces.
Product LargeProduct(int mib) {
    Product product("Game", 262144, 21);
    const int files = mib / 32;
    for (int i = 0; i < files; ++i) {
        ProductFile file;
        file.path = "Data/file" + std::to_string(i) + ".bin";
        file.data = MakeBytes(32u << 20, static_cast<std::uint32_t>(i));
        if (i % 4 == 3) {  // every fourth a streamed file: partial files on our side
            product.AlignToPiece();
            file.type = "streaming";
            file.streamVersion = 1;
        }
        product.Add(std::move(file));
    }
    return product;
}

bool Finished(const lt::torrent_handle& handle) {
    const lt::torrent_status status = handle.status();
    return status.is_seeding;
}

void BM_DownloadFromAria2(benchmark::State& state) {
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
    const auto ours = [&] {
        TempFolder folder;
        StorageSession session;
        lt::torrent_handle handle = session.Add(torrent, folder.Path());
        ConnectLoopback(handle, peer->Port());
        session.WaitFor([&] { return Finished(handle); }, std::chrono::seconds(600));
    };
    const auto baseline = [&] {
        TempFolder folder;
        TestSession session;
        lt::torrent_handle handle = session.Session().add_torrent(AddParams(torrent, folder.Path()));
        ConnectLoopback(handle, peer->Port());
        session.WaitFor([&] { return Finished(handle); }, std::chrono::seconds(600));
        session.WaitFlushed(handle);  // until its files hold the data, as ours do when seeding
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    state.counters["time_ratio"] = s.Time();
    std::printf("download 256 MiB from aria2c: ours %.2f s, library %.2f s, ratio %.2f\n", s.ours, s.baseline,
                s.Time());
}

void BM_StartCheck(benchmark::State& state) {
    Product product("Game", 1 << 20, 22);
    for (int i = 0; i < 16; ++i) {
        ProductFile file;
        file.path = "Data/file" + std::to_string(i) + ".bin";
        file.data = MakeBytes(64u << 20, static_cast<std::uint32_t>(100 + i));
        product.Add(std::move(file));
    }
    TempFolder folder;
    product.WriteTo(folder.Path());
    const std::string torrent = product.Torrent();
    const auto check = [&](auto& session, const lt::torrent_handle& handle) {
        session.WaitFor(
            [&] {
                const lt::torrent_status status = handle.status();
                return status.is_seeding || status.errc;
            },
            std::chrono::seconds(900));
    };
    const auto ours = [&] {
        StorageSession session;
        check(session, session.Add(torrent, folder.Path()));
    };
    const auto baseline = [&] {
        TestSession session;
        check(session, session.Session().add_torrent(AddParams(torrent, folder.Path())));
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    state.counters["time_ratio"] = s.Time();
    std::printf("start check of 1 GiB present: ours %.2f s, library %.2f s, ratio %.2f\n", s.ours, s.baseline,
                s.Time());
}

BENCHMARK(BM_DownloadFromAria2)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_StartCheck)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
