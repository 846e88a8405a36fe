/*
 * Copies a torrent's partly downloaded pieces, each with the state of its blocks, out of the
 * library into vectors the caller owns.
 */
#include "Agent/BitTorrent/DownloadQueue.h"

#include <mutex>

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

std::mutex& QueueReadLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::vector<QueuedPiece> ReadDownloadQueue(const lt::torrent_handle& handle) {
    std::vector<QueuedPiece> pieces;
    // Held until the function returns, because the loop below still follows the blocks pointers
    // after get_download_queue has filled the list.
    std::lock_guard<std::mutex> hold(QueueReadLock());
    std::vector<lt::partial_piece_info> queue;
    handle.get_download_queue(queue);
    pieces.reserve(queue.size());
    for (const lt::partial_piece_info& partial : queue) {
        QueuedPiece copy;
        copy.piece = static_cast<int>(partial.piece_index);
        if (partial.blocks != nullptr && partial.blocks_in_piece > 0) {
            copy.blocks.reserve(size_t(partial.blocks_in_piece));
            for (int block = 0; block < partial.blocks_in_piece; ++block)
                copy.blocks.push_back(lt::block_info::block_state_t(partial.blocks[block].state));
        }
        pieces.push_back(std::move(copy));
    }
    return pieces;
}

}  // namespace Shared::BitTorrent
