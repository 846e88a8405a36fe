/*
 * Keeps one torrent's piece priorities in a model and mirrors them to libtorrent as piece levels.
 * Arrivals come through alerts or through a polled status; either way the model is updated first,
 * then changed levels are handed over, and only then are the events sent to the sink. Public
 * methods take one recursive mutex, and the private helpers rely on it being held. While a check
 * is pending, polling takes in no pieces; the end of the check replaces the whole presence
 * instead.
 */
#include "Agent/BitTorrent/TorrentPriorities.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>

#include "Agent/BitTorrent/DownloadQueue.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

int32_t PieceCountOf(const lt::torrent_handle& handle) {
    // The pointer is null while the torrent has no metadata, which counts as zero pieces.
    const std::shared_ptr<const lt::torrent_info> info = handle.torrent_file();
    return info ? info->num_pieces() : 0;
}

bool IsChecking(lt::torrent_status::state_t state) {
    return state == lt::torrent_status::checking_files || state == lt::torrent_status::checking_resume_data;
}

}  // namespace

// The count is asked through the member, as the parameter has been moved from by then; this needs
// `handle_` to stay declared before `priorities_`. A count of 0 is taken as given, only a negative
// one asks the torrent.
TorrentPriorities::TorrentPriorities(lt::torrent_handle handle, std::string name, Sink sink,
                                     int32_t pieceCount)
    : handle_(std::move(handle)),
      name_(std::move(name)),
      sink_(std::move(sink)),
      priorities_(pieceCount >= 0 ? pieceCount : PieceCountOf(handle_)) {}

// The sink runs with the mutex held: it may call back into this object on the same thread, but
// must not wait for another thread that does.
void TorrentPriorities::Emit(const std::vector<PriorityEvent>& events) {
    if (!sink_) return;
    for (const PriorityEvent& event : events) sink_(event, PriorityEventText(event, name_));
}

// The library gets new levels only when they differ from what it has, so a piece that completes
// inside a window costs nothing but its count.
void TorrentPriorities::HandOver(bool force) {
    // Two gates: an unchanged generation returns before the key is even built, and a new
    // generation with an equal key returns before the levels are copied. The generation is stored
    // between them, so the second case takes the cheap way out next time. `force` passes both.
    if (!force && handedOnce_ && priorities_.Generation() == handedGeneration_) return;
    handedGeneration_ = priorities_.Generation();
    const std::vector<uint32_t> key = priorities_.LevelKey();
    if (!force && handedOnce_ && key == handedKey_) return;
    // The levels are kept from one hand-over to the next and only the pieces that moved are
    // written; the library's levels are single bytes, so they are copied over whole.
    static_assert(sizeof(lt::download_priority_t) == sizeof(uint8_t));
    const std::vector<uint8_t>& levels = priorities_.CurrentLevels();
    library_.resize(levels.size());
    if (!levels.empty()) std::memcpy(static_cast<void*>(library_.data()), levels.data(), levels.size());
    handle_.prioritize_pieces(library_);
    handedKey_ = key;
    handedOnce_ = true;
}

void TorrentPriorities::SetPiecePriorities(const std::vector<int32_t>& values) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::vector<PriorityEvent> events = priorities_.SetPiecePriorities(values);
    // From here on WantedBytes answers with figures of its own.
    prioritiesSet_ = true;
    HandOver(true);
    Emit(events);
}

void TorrentPriorities::SetPriorityBuckets(const std::vector<int32_t>& thresholds) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    priorities_.SetPriorityBuckets(thresholds);
    HandOver(false);
}

void TorrentPriorities::SetDataCheck(DataCheck check) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dataCheck_ = std::move(check);
}

void TorrentPriorities::TakePieces(const lt::typed_bitfield<lt::piece_index_t>& pieces) {
    std::vector<PriorityEvent> events;
    // A status without piece bits gives a count of 0, so nothing is taken from it.
    const int32_t count = std::min<int32_t>(priorities_.PieceCount(), pieces.size());
    for (int32_t piece = 0; piece < count; ++piece) {
        // Pieces already known, for instance from an alert, are skipped so that they are not
        // announced again.
        if (!pieces.get_bit(lt::piece_index_t(piece)) || priorities_.IsPresent(piece)) continue;
        const std::vector<PriorityEvent> more = priorities_.PiecePresent(piece);
        events.insert(events.end(), more.begin(), more.end());
    }
    HandOver(false);
    Emit(events);
}

// After a check the presence is what the check found; every piece the storage holds data for
// that the check did not accept is reported once.
void TorrentPriorities::Checked(const lt::torrent_status& status) {
    // Pieces past the end of the status bits stay marked as missing.
    std::vector<bool> present(size_t(priorities_.PieceCount()), false);
    for (int32_t piece = 0; piece < priorities_.PieceCount() && piece < status.pieces.size(); ++piece)
        present[size_t(piece)] = status.pieces.get_bit(lt::piece_index_t(piece));
    // Invalid pieces are reported before any completed bucket. With four pieces, data stored for
    // all of them and a check that accepts 0 and 3, pieces 1 and 2 are reported.
    std::vector<PriorityEvent> events;
    if (dataCheck_)
        for (int32_t piece = 0; piece < priorities_.PieceCount(); ++piece)
            if (!present[size_t(piece)] && dataCheck_(piece))
                events.push_back({PriorityEvent::kPieceInvalid, piece});
    const std::vector<PriorityEvent> buckets = priorities_.Recheck(present);
    events.insert(events.end(), buckets.begin(), buckets.end());
    HandOver(true);
    Emit(events);
}

// Updates the model only; callers hand over afterwards. If a query throws, the fetch state read
// earlier stays, since it is replaced in the last step.
void TorrentPriorities::ReadFetchState() {
    try {
        std::vector<int32_t> underWay;
        for (const QueuedPiece& queued : ReadDownloadQueue(handle_)) underWay.push_back(queued.piece);
        std::vector<int> availability;
        handle_.piece_availability(availability);
        priorities_.SetFetchState(underWay, availability);
    } catch (const lt::system_error&) {
        // The torrent went meanwhile.
    }
}

void TorrentPriorities::PieceFinished(int32_t piece) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The piece is entered first, so the question below whether fetch state is wanted already
    // takes it into account.
    const std::vector<PriorityEvent> events = priorities_.PiecePresent(piece);
    // Near the end of the group being started the next one is handed over as soon as it may go,
    // not at the next status update: peers would stand idle meanwhile.
    if (!checking_ && priorities_.FetchStateWanted()) ReadFetchState();
    HandOver(false);
    Emit(events);
}

void TorrentPriorities::OnAlert(const lt::alert* alert) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (const auto* finished = lt::alert_cast<lt::piece_finished_alert>(alert)) {
        // PieceFinished locks the mutex again, which is one reason it has to be recursive.
        if (finished->handle == handle_) PieceFinished(int32_t(static_cast<int>(finished->piece_index)));
    } else if (const auto* checked = lt::alert_cast<lt::torrent_checked_alert>(alert)) {
        // Poll may have seen the end of this check already; the cleared flag then keeps its
        // invalid pieces from being reported twice.
        if (checked->handle != handle_ || !checking_) return;
        checking_ = false;
        Checked(handle_.status(lt::torrent_handle::query_pieces));
    }
}

void TorrentPriorities::Poll() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!handle_.is_valid()) return;
    const lt::torrent_status status = handle_.status(lt::torrent_handle::query_pieces);
    if (IsChecking(status.state)) {
        checking_ = true;
        return;
    }
    // The flag starts out true, so the first status outside checking is handled as the end of a
    // check even if no checking state was ever seen.
    if (checking_) {
        checking_ = false;
        Checked(status);
        return;
    }
    // Read before the pieces are taken, so that the single hand-over inside TakePieces rests on
    // both.
    ReadFetchState();
    TakePieces(status.pieces);
}

void TorrentPriorities::RefreshFetchState() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (checking_ || !handle_.is_valid()) return;
    ReadFetchState();
    HandOver(false);
}

void TorrentPriorities::CheckRequested() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checking_ = true;
}

std::vector<uint8_t> TorrentPriorities::LibraryLevels() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return priorities_.LibraryLevels();
}

int32_t TorrentPriorities::CurrentThreshold() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return priorities_.CurrentThreshold();
}

bool TorrentPriorities::AllWantedPresent() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Both halves are needed: a window can have all its pieces while a threshold still holds later
    // ones back.
    return priorities_.CurrentThreshold() < 0 && priorities_.WantedInWindow() == 0;
}

bool TorrentPriorities::WantedBytes(const lt::torrent_status& status, const lt::file_storage& files,
                                    int64_t& wanted, int64_t& done) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!prioritiesSet_) return false;
    const int32_t count = std::min<int32_t>(priorities_.PieceCount(), files.num_pieces());
    // Too few bits would make get_bit read past the end; `wanted` and `done` are left as they
    // were.
    if (status.pieces.size() < count) return false;
    int64_t want = 0, unwantedPresent = 0;
    for (int32_t piece = 0; piece < count; ++piece) {
        const lt::piece_index_t index(piece);
        const int64_t size = files.piece_size(index);
        if (priorities_.Priority(piece) != 0)
            want += size;
        else if (status.pieces.get_bit(index))
            unwantedPresent += size;
    }
    // The library's count of what it has takes in the blocks written of pieces not yet checked,
    // as its own wanted figures do: a held piece has none, so the total stays short of it.
    wanted = want;
    // With pieces of 32768 bytes, priorities 1, 1, 2, 0 and pieces 0, 1 and 3 present, `want` is
    // 98304 and `total_done` 98304; taking off piece 3 leaves 65536 done. The clamp keeps blocks
    // of unwanted, unfinished pieces from pushing the result above `want`.
    done = std::clamp<int64_t>(status.total_done - unwantedPresent, 0, want);
    return true;
}

// Metadata and save path are captured once, so the returned check never queries the torrent, and a
// save path changed later is not noticed. Without metadata it answers false for every piece.
TorrentPriorities::DataCheck FilesCoverPieces(const lt::torrent_handle& handle) {
    const std::shared_ptr<const lt::torrent_info> info = handle.torrent_file();
    const std::string savePath = handle.status(lt::torrent_handle::query_save_path).save_path;
    return [info, savePath](int32_t piece) {
        if (!info || piece < 0 || piece >= info->num_pieces()) return false;
        const lt::file_storage& files = info->files();
        // A piece may span several files, and each of them must reach far enough.
        const std::vector<lt::file_slice> slices =
            files.map_block(lt::piece_index_t(piece), 0, files.piece_size(lt::piece_index_t(piece)));
        for (const lt::file_slice& slice : slices) {
            if (slice.size == 0) continue;
            struct stat info {};
            const std::string path = files.file_path(slice.file_index, savePath);
            // Only the length counts, not the content: a slice of 32768 bytes at offset 32768
            // needs a file of at least 65536 bytes, and wrong bytes or holes still count as stored
            // data.
            if (stat(path.c_str(), &info) != 0 || info.st_size < slice.offset + slice.size) return false;
        }
        return !slices.empty();
    };
}

}  // namespace Shared::BitTorrent
