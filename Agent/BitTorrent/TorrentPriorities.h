// Piece priorities and bucket thresholds of one torrent of a session: hands the library its
// levels for the current window, follows piece completions (from alerts when the session's mask
// lets them through, and from the torrent's status whatever the mask), and reports priority
// changes, completed buckets and pieces whose stored data failed the start check. Included only
// inside the BitTorrent room. Calls come from the session's driver thread; a lock keeps them
// whole when a test or a resource thread calls as well.
#pragma once

#include <cstdint>
#include <functional>
#include <libtorrent/alert.hpp>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/BitTorrent/PiecePriorities.h"

namespace Shared::BitTorrent {

class TorrentPriorities {
public:
    using Sink = std::function<void(const PriorityEvent& event, const std::string& text)>;
    // Whether stored data covers the piece (the storage knows which ranges it holds).
    using DataCheck = std::function<bool(int32_t piece)>;

    // A caller that holds the torrent's metadata gives its piece count, which spares a round trip
    // to the session's thread; without it (-1) the torrent is asked.
    TorrentPriorities(libtorrent::torrent_handle handle, std::string name, Sink sink,
                      int32_t pieceCount = -1);

    // 16-bit priorities, one per piece from piece 0 (the low 16 bits of each value count).
    void SetPiecePriorities(const std::vector<int32_t>& values);
    // Thresholds in priority units (a bucket threshold t is handed over as t + 1).
    void SetPriorityBuckets(const std::vector<int32_t>& thresholds);
    void SetDataCheck(DataCheck check);

    // A piece of this torrent passed its hash check.
    void PieceFinished(int32_t piece);
    // Alerts of this torrent: finished pieces and finished checks.
    void OnAlert(const libtorrent::alert* alert);
    // Reads the torrent's status: pieces that arrived and checks that ended, so that nothing
    // depends on the session's alert mask.
    void Poll();
    // The driver asked for a new check of the torrent's data: its end is taken as a check's end.
    void CheckRequested();
    // Reads which pieces are being fetched and which peers hold, and hands over the groups that
    // may go now (the driver calls it at every status update; nothing happens while checking).
    void RefreshFetchState();

    std::vector<uint8_t> LibraryLevels();
    int32_t CurrentThreshold();
    // No threshold holds pieces back and every wanted piece is present: the torrent is done,
    // not only its current window.
    bool AllWantedPresent();
    // The bytes this torrent wants by its own priorities and those of them it has, from one
    // status of the library: the library counts only the pieces of the window it may fetch now,
    // so a finished window would look like a finished torrent. False until priorities are
    // set (the library's own then count) or when the status lacks the pieces.
    bool WantedBytes(const libtorrent::torrent_status& status, const libtorrent::file_storage& files,
                     int64_t& wanted, int64_t& done);

private:
    void Emit(const std::vector<PriorityEvent>& events);
    void HandOver(bool force);
    void Checked(const libtorrent::torrent_status& status);
    void TakePieces(const libtorrent::typed_bitfield<libtorrent::piece_index_t>& pieces);
    void ReadFetchState();

    std::recursive_mutex mutex_;
    libtorrent::torrent_handle handle_;
    const std::string name_;
    Sink sink_;
    DataCheck dataCheck_;
    PiecePriorities priorities_;
    std::vector<libtorrent::download_priority_t> library_;
    std::vector<uint32_t> handedKey_;
    uint64_t handedGeneration_ = 0;
    bool handedOnce_ = false;
    bool prioritiesSet_ = false;
    bool checking_ = true;
};

// A data check over the library's own files: the piece's bytes lie within files of the save
// path that are long enough to hold them.
TorrentPriorities::DataCheck FilesCoverPieces(const libtorrent::torrent_handle& handle);

}  // namespace Shared::BitTorrent
