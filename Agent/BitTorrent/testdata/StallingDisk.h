// A disk interface over another that, on demand, loses the check of one piece once its blocks
// were written: the library then holds the piece with every block written, neither had nor
// checked, as it can leave a piece after a failed check under heavy load. Everything else goes
// to the disk interface beneath unchanged.
#pragma once

#include <atomic>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/session_params.hpp>
#include <memory>

namespace Shared::BitTorrent::Testing {

namespace lt = libtorrent;

// Shared by the test, which picks the piece and reads the count, and the disk, which does the
// rest; the fields are atomic because the two run on different threads. The default of -1 matches
// no piece, so nothing is lost until a piece is set.
struct StallOrder {
    std::atomic<int> piece{-1};        // the piece whose next check after a write is lost
    std::atomic<bool> written{false};  // a block of it was written
    std::atomic<int> lost{0};          // checks lost so far
};

// Only async_write and async_hash look at the order: the first notes that the chosen piece got a
// block, the second then swallows one check of it. The storage index is not compared, so in a
// session with several torrents the piece number applies to each of them.
class StallingDisk final : public lt::disk_interface {
public:
    // Takes sole ownership of the disk beneath but shares the order, so the test can keep its own
    // pointer and change or read the order while the session runs.
    StallingDisk(std::unique_ptr<lt::disk_interface> inner, std::shared_ptr<StallOrder> order)
        : inner_(std::move(inner)), order_(std::move(order)) {}

    lt::storage_holder new_torrent(lt::storage_params const& p, std::shared_ptr<void> const& t) override {
        return inner_->new_torrent(p, t);
    }
    void remove_torrent(lt::storage_index_t s) override { inner_->remove_torrent(s); }
    void async_read(lt::storage_index_t s, lt::peer_request const& r,
                    std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> h,
                    lt::disk_job_flags_t f) override {
        inner_->async_read(s, r, std::move(h), f);
    }
    bool async_write(lt::storage_index_t s, lt::peer_request const& r, char const* buf,
                     std::shared_ptr<lt::disk_observer> o, std::function<void(lt::storage_error const&)> h,
                     lt::disk_job_flags_t f) override {
        // Set before the write is passed on, so a check requested after this call finds it set.
        // One block is enough, and the mark means that a write was requested, not that it
        // succeeded.
        if (static_cast<int>(r.piece) == order_->piece.load()) order_->written = true;
        // The result must be passed back as it is: true tells the library to hold further writes
        // until the observer is notified.
        return inner_->async_write(s, r, buf, std::move(o), std::move(h), f);
    }
    void async_hash(
        lt::storage_index_t s, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2, lt::disk_job_flags_t f,
        std::function<void(lt::piece_index_t, lt::sha1_hash const&, lt::storage_error const&)> h) override {
        // Requiring a write first lets checks of data already on disk through, such as those at
        // start-up. With piece 3 chosen, a check before any write is forwarded, the first one
        // after a write is lost and makes the count 1, and later ones are forwarded again.
        // Changing the piece resets neither mark nor count, so a second stall needs both put back
        // by the test.
        if (static_cast<int>(piece) == order_->piece.load() && order_->written.load() &&
            order_->lost.load() == 0) {
            // Counted before returning, so a test can wait for this to reach 1 and know that the
            // piece is now stuck.
            ++order_->lost;
            return;  // the handler is never called: the check never ends
        }
        inner_->async_hash(s, piece, v2, f, std::move(h));
    }
    // Hashes of single v2 blocks are forwarded even for the chosen piece; only the check of a
    // whole piece can be lost.
    void async_hash2(
        lt::storage_index_t s, lt::piece_index_t piece, int offset, lt::disk_job_flags_t f,
        std::function<void(lt::piece_index_t, lt::sha256_hash const&, lt::storage_error const&)> h) override {
        inner_->async_hash2(s, piece, offset, f, std::move(h));
    }
    void async_move_storage(
        lt::storage_index_t s, std::string p, lt::move_flags_t f,
        std::function<void(lt::status_t, std::string const&, lt::storage_error const&)> h) override {
        inner_->async_move_storage(s, std::move(p), f, std::move(h));
    }
    void async_release_files(lt::storage_index_t s, std::function<void()> h) override {
        inner_->async_release_files(s, std::move(h));
    }
    void async_check_files(lt::storage_index_t s, lt::add_torrent_params const* resume,
                           lt::aux::vector<std::string, lt::file_index_t> links,
                           std::function<void(lt::status_t, lt::storage_error const&)> h) override {
        inner_->async_check_files(s, resume, std::move(links), std::move(h));
    }
    void async_stop_torrent(lt::storage_index_t s, std::function<void()> h) override {
        inner_->async_stop_torrent(s, std::move(h));
    }
    void async_rename_file(
        lt::storage_index_t s, lt::file_index_t i, std::string name,
        std::function<void(std::string const&, lt::file_index_t, lt::storage_error const&)> h) override {
        inner_->async_rename_file(s, i, std::move(name), std::move(h));
    }
    void async_delete_files(lt::storage_index_t s, lt::remove_flags_t o,
                            std::function<void(lt::storage_error const&)> h) override {
        inner_->async_delete_files(s, o, std::move(h));
    }
    void async_set_file_priority(
        lt::storage_index_t s, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
        std::function<void(lt::storage_error const&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            h) override {
        inner_->async_set_file_priority(s, std::move(prio), std::move(h));
    }
    // Clearing the chosen piece leaves the order as it was, so after a loss its next check goes
    // through.
    void async_clear_piece(lt::storage_index_t s, lt::piece_index_t i,
                           std::function<void(lt::piece_index_t)> h) override {
        inner_->async_clear_piece(s, i, std::move(h));
    }
    void update_stats_counters(lt::counters& c) const override { inner_->update_stats_counters(c); }
    std::vector<lt::open_file_state> get_status(lt::storage_index_t s) const override {
        return inner_->get_status(s);
    }
    void abort(bool wait) override { inner_->abort(wait); }
    void submit_jobs() override { inner_->submit_jobs(); }
    void settings_updated() override { inner_->settings_updated(); }

private:
    std::unique_ptr<lt::disk_interface> inner_;
    std::shared_ptr<StallOrder> order_;
};

// Wraps a disk constructor so that it can be set as the session's disk_io_constructor, with
// `inner` building the real disk.
inline lt::disk_io_constructor_type Stalling(lt::disk_io_constructor_type inner,
                                             std::shared_ptr<StallOrder> order) {
    // The order is copied into each disk rather than moved out, so every disk built by this
    // constructor obeys the same order and the constructor can be called again.
    return [inner = std::move(inner), order = std::move(order)](
               lt::io_context& io, lt::settings_interface const& settings, lt::counters& counters) {
        return std::unique_ptr<lt::disk_interface>(
            std::make_unique<StallingDisk>(inner(io, settings, counters), order));
    };
}

}  // namespace Shared::BitTorrent::Testing
