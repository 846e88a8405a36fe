#include "Agent/BitTorrent/StalledPieces.h"

#include <algorithm>
#include <libtorrent/torrent_status.hpp>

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
    std::vector<lt::partial_piece_info> queue;
    handle.get_download_queue(queue);
    std::vector<int32_t> whole;
    for (const lt::partial_piece_info& partial : queue) {
        if (partial.blocks_in_piece <= 0 || partial.blocks == nullptr) continue;
        bool finished = true;
        for (int block = 0; block < partial.blocks_in_piece && finished; ++block)
            finished = partial.blocks[block].state == lt::block_info::finished;
        if (finished && !handle.have_piece(partial.piece_index))
            whole.push_back(int32_t(static_cast<int>(partial.piece_index)));
    }
    return whole;
}

}  // namespace Shared::BitTorrent
