#include "Agent/BitTorrent/StalledPieces.h"

#include <algorithm>
#include <libtorrent/torrent_status.hpp>

#include "Agent/BitTorrent/DownloadQueue.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

std::vector<int32_t> StalledPieces::Look(const std::vector<int32_t>& whole, uint32_t nowMs,
                                         uint32_t boundMs) {
    std::map<int32_t, Seen> next;
    std::vector<int32_t> stalled;
    for (const int32_t piece : whole) {
        const auto found = since_.find(piece);
        Seen seen = found == since_.end() ? Seen{nowMs, false} : found->second;
        // Unsigned difference: the millisecond clock may wrap.
        if (!seen.reported && uint32_t(nowMs - seen.firstMs) >= boundMs) {
            seen.reported = true;
            stalled.push_back(piece);
        }
        next[piece] = seen;
    }
    since_.swap(next);
    std::sort(stalled.begin(), stalled.end());
    return stalled;
}

std::vector<int32_t> WholeUnhadPieces(const lt::torrent_handle& handle) {
    std::vector<int32_t> whole;
    for (const QueuedPiece& queued : ReadDownloadQueue(handle)) {
        if (queued.blocks.empty()) continue;
        const bool finished = std::all_of(queued.blocks.begin(), queued.blocks.end(),
                                          [](auto state) { return state == lt::block_info::finished; });
        if (finished && !handle.have_piece(lt::piece_index_t(queued.piece))) whole.push_back(queued.piece);
    }
    return whole;
}

}  // namespace Shared::BitTorrent
