// The library's download queue as owned data. The block lists it hands out point into storage the
// whole session shares and reuses on the next queue read of any torrent, from any thread: each read
// here copies them out under one process-wide lock, so two threads never read and resize that
// storage at once. Included only inside the BitTorrent room.
#pragma once

#include <cstdint>
#include <libtorrent/torrent_handle.hpp>
#include <vector>

namespace Shared::BitTorrent {

struct QueuedPiece {
    int32_t piece = 0;
    std::vector<libtorrent::block_info::block_state_t> blocks;
};

// Throws what the library throws for a torrent that is gone.
std::vector<QueuedPiece> ReadDownloadQueue(const libtorrent::torrent_handle& handle);

}  // namespace Shared::BitTorrent
