// Download order: one bucket completion of a 200,000-piece torrent with 50 buckets (the pieces
// of the bucket arriving, the levels of the next window computed and handed to the torrent)
// against one plain prioritize_pieces of the same vector; and the buckets of 10,000 files against
// the torrent library's own walk from files to their pieces. "of_baseline" is ours/baseline time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/PieceBuckets.h"
#include "Agent/BitTorrent/TorrentPriorities.h"
#include "SideBySide.h"

namespace {

namespace lt = libtorrent;

constexpr int kPieces = 200000;
constexpr int kBuckets = 50;
constexpr int kPieceLength = 16384;

// A torrent of kPieces pieces whose data nobody has (a hash no data has), added paused.
struct BigTorrent {
    BigTorrent() {
        char pattern[] = "/tmp/priobenchXXXXXX";
        folder = mkdtemp(pattern);
        lt::file_storage files;
        files.add_file("big/data.bin", int64_t(kPieces) * kPieceLength);
        lt::create_torrent creator(files, kPieceLength, lt::create_torrent::v1_only);
        const lt::sha1_hash unknown("01234567890123456789");  // no data has it
        for (int piece = 0; piece < kPieces; ++piece) creator.set_hash(lt::piece_index_t(piece), unknown);
        const std::vector<char> bytes = creator.generate_buf();
        lt::settings_pack pack;
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_int(lt::settings_pack::alert_mask, 0);
        session = std::make_unique<lt::session>(pack);
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(bytes, lt::from_span);
        params.save_path = folder;
        params.flags |= lt::torrent_flags::paused;
        params.flags &= ~lt::torrent_flags::auto_managed;
        handle = session->add_torrent(params);
    }
    ~BigTorrent() {
        session.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<lt::session> session;
    lt::torrent_handle handle;
};

BigTorrent& Torrent() {
    static BigTorrent torrent;
    return torrent;
}

void BM_BucketCompletion(benchmark::State& state) {
    BigTorrent& torrent = Torrent();
    std::vector<int32_t> priorities(kPieces);
    for (int piece = 0; piece < kPieces; ++piece)
        priorities[size_t(piece)] = 1 + piece / (kPieces / kBuckets);
    std::vector<int32_t> thresholds;
    for (int bucket = 1; bucket <= kBuckets; ++bucket) thresholds.push_back(bucket);

    std::unique_ptr<Shared::BitTorrent::TorrentPriorities> ours;
    int bucket = kBuckets;
    // Ours: every piece of the current bucket arrives; the last one completes the bucket. After
    // the last bucket a new record starts over (one hand-over in 50).
    auto completeBucket = [&] {
        if (bucket == kBuckets) {
            // The piece count as the downloader gives it, from the metadata it holds.
            ours = std::make_unique<Shared::BitTorrent::TorrentPriorities>(torrent.handle, "big", nullptr,
                                                                           kPieces);
            ours->SetPriorityBuckets(thresholds);
            ours->SetPiecePriorities(priorities);
            bucket = 0;
        }
        const int per = kPieces / kBuckets;
        for (int piece = bucket * per; piece < (bucket + 1) * per; ++piece) ours->PieceFinished(piece);
        ++bucket;
    };
    std::vector<lt::download_priority_t> plain(kPieces, lt::default_priority);
    auto prioritize = [&] { torrent.handle.prioritize_pieces(plain); };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, completeBucket, prioritize);
    state.counters["of_baseline"] = s.Time();
}
BENCHMARK(BM_BucketCompletion)->Unit(benchmark::kMillisecond);

void BM_BuildBuckets(benchmark::State& state) {
    constexpr int kFiles = 10000;
    Shared::BitTorrent::BucketLayout layout;
    layout.pieceLength = kPieceLength;
    lt::file_storage files;
    int64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        Shared::BitTorrent::BucketFile file;
        file.path = "data/file" + std::to_string(i) + ".vxa";
        file.size = 40000 + (i % 7) * 9000;
        file.type = i % 5 == 0 ? "" : "streaming";
        file.priorities = {8192, 30000};
        file.tags = {i % 3 == 0 ? "enUS" : "base"};
        files.add_file("t/" + file.path, file.size);
        total += file.size;
        layout.files.push_back(std::move(file));
    }
    layout.pieceCount = int32_t((total + kPieceLength - 1) / kPieceLength);
    files.set_piece_length(kPieceLength);
    files.set_num_pieces(layout.pieceCount);
    const Shared::BitTorrent::TagAcceptor accepts = [](const std::vector<std::string>& tags) {
        return tags.empty() || tags[0] != "enUS";
    };

    Shared::BitTorrent::PieceBucketMap map;
    auto build = [&] { benchmark::DoNotOptimize(map.Build(layout, accepts)); };
    // The library's walk: every file to the pieces it covers, one bucket word per piece.
    std::vector<int32_t> pieces(size_t(layout.pieceCount));
    auto walk = [&] {
        for (lt::file_index_t file : files.file_range()) {
            const lt::peer_request first = files.map_file(file, 0, 1);
            const int64_t last = (files.file_offset(file) + files.file_size(file) - 1) / kPieceLength;
            for (int64_t piece = static_cast<int>(first.piece); piece <= last; ++piece)
                pieces[size_t(piece)] = static_cast<int>(file);
        }
        benchmark::DoNotOptimize(pieces.data());
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, build, walk);
    state.counters["of_baseline"] = s.Time();
}
BENCHMARK(BM_BuildBuckets)->Unit(benchmark::kMillisecond);

}  // namespace
