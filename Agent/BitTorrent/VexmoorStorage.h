// The storage back end as the torrent library's disk subsystem: every disk
// job of every torrent runs on one disk thread of ours against that
// torrent's TorrentStorage, and its handler is posted back to the session's
// io_context. Resume data is never trusted: checking the files sets the
// storage up and always asks for a full check, in which a piece is hashed
// only when all of its ranges are present. A piece that fails its hash is
// forgotten in its files, so new data replaces the bad bytes.
//
// A session gets it through session_params::disk_io_constructor from a
// StorageRegistry, to which the downloader binds each torrent's user data by
// info hash before adding the torrent, and through which it reaches a
// torrent's storage later (space check, finalising, invalidation).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/session_params.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Agent/BitTorrent/TorrentStorage.h"

namespace Shared::BitTorrent {

class vexmoor_storage;

// Tests: called on the disk thread before a downloaded piece (one whose every byte was written since
// it was last hashed) is hashed, so a test can hold the check of a piece while the rest of the
// session goes on. An empty hook removes it.
using DownloadedPieceHashHook = std::function<void(const std::string& savePath, int piece)>;
void SetDownloadedPieceHashHook(DownloadedPieceHashHook hook);

class StorageRegistry : public std::enable_shared_from_this<StorageRegistry> {
public:
    // `freeSpace` stands in for the volume's free space (tests); empty asks the file layer.
    static std::shared_ptr<StorageRegistry> Create(FreeSpaceProbe freeSpace = {});

    // The constructor to set as session_params::disk_io_constructor.
    libtorrent::disk_io_constructor_type Constructor();

    // Binds a torrent's user data; its storage takes it when the library creates it.
    void Bind(const libtorrent::sha1_hash& infoHash, StorageUserData data);

    // Operations on a torrent's storage, run on the disk thread; false when
    // the session or the torrent is gone.
    bool HasEnoughSpace(const libtorrent::sha1_hash& infoHash);
    // Forgets a piece whose stored data failed the start check. A piece written since that check
    // began is kept: its new data waits for its own hash (a web seed can write it before the
    // check's end has been seen), and forgetting it would lose a piece the library then counts as
    // had.
    bool InvalidatePiece(const libtorrent::sha1_hash& infoHash, libtorrent::piece_index_t piece);
    // Whether the storage holds every range of the piece from before the last check began (what
    // that check hashed); a piece written since does not count.
    bool HasPieceData(const libtorrent::sha1_hash& infoHash, libtorrent::piece_index_t piece);
    // Called when the library reports a file complete.
    bool FinalizeFile(const libtorrent::sha1_hash& infoHash, libtorrent::file_index_t file);
    // Closes the torrent's files, writing what the partial files hold in memory.
    bool ReleaseFiles(const libtorrent::sha1_hash& infoHash);
    // Waits (up to `bound`) until no torrent's storage saving into `savePath` is left: the session
    // removes a torrent's storage after the disk work queued before the removal, so its files
    // may still be read for a while after the torrent was let go. False when the bound passed.
    bool WaitUntilReleased(const std::string& savePath, std::chrono::milliseconds bound);
    // The error the storage recorded last (code 0: none).
    RecordedError LastError(const libtorrent::sha1_hash& infoHash);
    std::shared_ptr<TagFilter> Filter(const libtorrent::sha1_hash& infoHash);
    // Counts of storage work since the session started (tests and figures).
    struct Counters {
        long pieceReads = 0;  // pieces read from the files to hash them
        long pieceSkips = 0;  // pieces not hashed for a missing range
    };
    Counters Counts();

private:
    friend class vexmoor_storage;
    StorageRegistry() = default;
    bool RunOn(const libtorrent::sha1_hash& infoHash, const std::function<void(TorrentStorage&)>& job);
    StorageUserData Take(const libtorrent::sha1_hash& infoHash);

    std::mutex mutex_;
    std::map<libtorrent::sha1_hash, StorageUserData> bound_;
    vexmoor_storage* live_ = nullptr;
    FreeSpaceProbe freeSpace_;
    std::atomic<long> pieceReads_{0};
    std::atomic<long> pieceSkips_{0};
};

class vexmoor_storage final : public libtorrent::disk_interface,
                              public libtorrent::buffer_allocator_interface {
public:
    vexmoor_storage(libtorrent::io_context& context, std::shared_ptr<StorageRegistry> registry);
    ~vexmoor_storage() override;

    libtorrent::storage_holder new_torrent(libtorrent::storage_params const& params,
                                           std::shared_ptr<void> const& torrent) override;
    void remove_torrent(libtorrent::storage_index_t index) override;
    void async_read(
        libtorrent::storage_index_t storage, libtorrent::peer_request const& request,
        std::function<void(libtorrent::disk_buffer_holder, libtorrent::storage_error const&)> handler,
        libtorrent::disk_job_flags_t flags) override;
    bool async_write(libtorrent::storage_index_t storage, libtorrent::peer_request const& request,
                     char const* buffer, std::shared_ptr<libtorrent::disk_observer> observer,
                     std::function<void(libtorrent::storage_error const&)> handler,
                     libtorrent::disk_job_flags_t flags) override;
    void async_hash(libtorrent::storage_index_t storage, libtorrent::piece_index_t piece,
                    libtorrent::span<libtorrent::sha256_hash> v2, libtorrent::disk_job_flags_t flags,
                    std::function<void(libtorrent::piece_index_t, libtorrent::sha1_hash const&,
                                       libtorrent::storage_error const&)>
                        handler) override;
    void async_hash2(libtorrent::storage_index_t storage, libtorrent::piece_index_t piece, int offset,
                     libtorrent::disk_job_flags_t flags,
                     std::function<void(libtorrent::piece_index_t, libtorrent::sha256_hash const&,
                                        libtorrent::storage_error const&)>
                         handler) override;
    void async_move_storage(
        libtorrent::storage_index_t storage, std::string path, libtorrent::move_flags_t flags,
        std::function<void(libtorrent::status_t, std::string const&, libtorrent::storage_error const&)>
            handler) override;
    void async_release_files(libtorrent::storage_index_t storage, std::function<void()> handler) override;
    void async_check_files(
        libtorrent::storage_index_t storage, libtorrent::add_torrent_params const* resume,
        libtorrent::aux::vector<std::string, libtorrent::file_index_t> links,
        std::function<void(libtorrent::status_t, libtorrent::storage_error const&)> handler) override;
    void async_stop_torrent(libtorrent::storage_index_t storage, std::function<void()> handler) override;
    void async_rename_file(
        libtorrent::storage_index_t storage, libtorrent::file_index_t index, std::string name,
        std::function<void(std::string const&, libtorrent::file_index_t, libtorrent::storage_error const&)>
            handler) override;
    void async_delete_files(libtorrent::storage_index_t storage, libtorrent::remove_flags_t options,
                            std::function<void(libtorrent::storage_error const&)> handler) override;
    void async_set_file_priority(
        libtorrent::storage_index_t storage,
        libtorrent::aux::vector<libtorrent::download_priority_t, libtorrent::file_index_t> priorities,
        std::function<
            void(libtorrent::storage_error const&,
                 libtorrent::aux::vector<libtorrent::download_priority_t, libtorrent::file_index_t>)>
            handler) override;
    void async_clear_piece(libtorrent::storage_index_t storage, libtorrent::piece_index_t index,
                           std::function<void(libtorrent::piece_index_t)> handler) override;
    void update_stats_counters(libtorrent::counters&) const override {}
    std::vector<libtorrent::open_file_state> get_status(libtorrent::storage_index_t) const override {
        return {};
    }
    void abort(bool wait) override;
    void submit_jobs() override {}
    void settings_updated() override {}

    void free_disk_buffer(char* buffer) override { delete[] buffer; }

private:
    friend class StorageRegistry;
    struct Slot;
    // Queues a job for the disk thread; false once the thread stopped.
    bool Queue(std::function<void()> job);
    void Run();
    static void RunJob(const std::function<void()>& job);
    // The storage of an index, or null; only on the disk thread.
    Slot* SlotOf(libtorrent::storage_index_t index);
    template <typename Handler>
    void Post(Handler&& handler);

    libtorrent::io_context& context_;
    std::shared_ptr<StorageRegistry> registry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::atomic<bool> finishing_{false};          // set once the disk thread ended
    std::map<int, std::unique_ptr<Slot>> slots_;  // guarded by mutex_ for lookup, used on the disk thread
    int nextIndex_ = 0;
    std::thread thread_;
};

}  // namespace Shared::BitTorrent
