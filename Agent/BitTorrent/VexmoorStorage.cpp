/*
 * Serves libtorrent's disk calls on one worker thread, which does its file work through one
 * TorrentStorage per torrent. An async call queues a job; the job finds its Slot, notes a failure
 * as a storage_error and posts the handler to the I/O context. StorageRegistry lets other callers
 * reach the same thread: RunOn queues a job for an info hash and waits for it. A torrent's data
 * must be bound in the registry before the torrent is added, since new_torrent takes it from
 * there. Where both mutexes are needed, the registry's is taken first.
 */
#include "Agent/BitTorrent/VexmoorStorage.h"

#include <boost/asio/post.hpp>
#include <future>
#include <libtorrent/error_code.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_status.hpp>

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

// Prefers the code the storage recorded; the fallback covers a failure that recorded none, such as
// a short read. Without it the error would have code 0, which the library takes for success.
lt::storage_error ErrorOf(const RecordedError& recorded, lt::operation_t operation, int fallback) {
    const int code = recorded.code != 0 ? recorded.code : fallback;
    return lt::storage_error(lt::error_code(code, boost::system::generic_category()),
                             lt::torrent_status::error_file_none, operation);
}

// Used for operations this storage refuses and also for a job whose storage index has no slot.
lt::storage_error Unsupported(lt::operation_t operation) {
    return lt::storage_error(lt::error_code(ENOTSUP, boost::system::generic_category()),
                             lt::torrent_status::error_file_none, operation);
}

// Runs a job's body; whatever it throws becomes the job's storage error, so
// every job still answers its handler.
template <typename Body>
void Guard(lt::storage_error& error, lt::operation_t operation, Body&& body) {
    // An exception that got past here would end in RunJob, which drops it, and the Post that
    // follows the guarded body in a job would not run. The error set in a catch replaces whatever
    // the body had stored before it threw.
    try {
        body();
    } catch (const std::bad_alloc&) {
        error = lt::storage_error(lt::error_code(ENOMEM, boost::system::generic_category()),
                                  lt::torrent_status::error_file_none, operation);
    } catch (...) {
        error = lt::storage_error(lt::error_code(EIO, boost::system::generic_category()),
                                  lt::torrent_status::error_file_none, operation);
    }
}

std::mutex g_hookLock;
DownloadedPieceHashHook g_downloadedPieceHashHook;

void RunDownloadedPieceHashHook(const std::string& savePath, int piece) {
    // The hook is copied under the lock and called without it, so a slow hook does not block
    // SetDownloadedPieceHashHook, and a hook may call that function itself without a deadlock.
    DownloadedPieceHashHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_downloadedPieceHashHook;
    }
    if (hook) hook(savePath, piece);
}

TorrentLayout LayoutOf(const lt::file_storage& files) {
    TorrentLayout layout;
    // The files are added in index order, so a position in layout.files equals the library's file
    // index; FinalizeFile relies on such an index.
    layout.pieceLength = files.piece_length();
    layout.pieceCount = files.num_pieces();
    for (const lt::file_index_t i : files.file_range())
        layout.files.push_back({files.file_path(i), files.file_size(i)});
    return layout;
}

}  // namespace

// One torrent: its storage and the blocks written to pieces not hashed yet,
// which the hash is taken from (a dummy file's part of a piece reads back as
// zeros, and nothing need be read again).
struct vexmoor_storage::Slot {
    lt::sha1_hash infoHash;
    std::string savePath;
    std::unique_ptr<TorrentStorage> storage;
    // Filled by async_write once a block has been written in full, and emptied by async_hash,
    // async_clear_piece and async_stop_torrent. Jobs touch it on the disk thread without the
    // mutex. A block written again at the same offset replaces the earlier one.
    std::map<int, std::map<int, std::vector<char>>> pending;  // piece -> offset -> block
};

void SetDownloadedPieceHashHook(DownloadedPieceHashHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_downloadedPieceHashHook = std::move(hook);
}

// ---- StorageRegistry ----

std::shared_ptr<StorageRegistry> StorageRegistry::Create(FreeSpaceProbe freeSpace) {
    // Constructor calls shared_from_this, which needs a shared_ptr that already owns the object,
    // so the registry is put into one from the start.
    std::shared_ptr<StorageRegistry> registry(new StorageRegistry);
    registry->freeSpace_ = std::move(freeSpace);
    return registry;
}

lt::disk_io_constructor_type StorageRegistry::Constructor() {
    // The factory holds a strong reference and hands it on to the disk object, so the registry
    // lives at least as long as the session's storage does.
    std::shared_ptr<StorageRegistry> self = shared_from_this();
    return [self](lt::io_context& context, lt::settings_interface const&, lt::counters&) {
        return std::unique_ptr<lt::disk_interface>(new vexmoor_storage(context, self));
    };
}

void StorageRegistry::Bind(const lt::sha1_hash& infoHash, StorageUserData data) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Bind for the same hash replaces data that was not taken yet.
    bound_[infoHash] = std::move(data);
}

// Hands the data over once: the entry is removed, and a later call for the same hash gets default
// data unless Bind ran again.
StorageUserData StorageRegistry::Take(const lt::sha1_hash& infoHash) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = bound_.find(infoHash);
    if (it == bound_.end()) return StorageUserData();
    StorageUserData data = std::move(it->second);
    bound_.erase(it);
    return data;
}

// Runs a job on the disk thread and blocks until it is done, behind the jobs queued earlier. It
// must not be called from a job, which would wait for its own thread. False means that no disk is
// live, that it is stopping, or that no torrent has this hash.
bool StorageRegistry::RunOn(const lt::sha1_hash& infoHash, const std::function<void(TorrentStorage&)>& job) {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    {
        // Held until the job is queued: the disk object's destructor needs the same lock to clear
        // live_, so the object cannot go away in between. It is released before the wait below.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!live_) return false;
        vexmoor_storage* disk = live_;
        // Jobs queued before the disk thread stops still run, so the promise is always kept.
        const bool queued = disk->Queue([disk, infoHash, job, done] {
            vexmoor_storage::Slot* found = nullptr;
            {
                std::lock_guard<std::mutex> slots(disk->mutex_);
                for (auto& [index, slot] : disk->slots_)
                    if (slot->infoHash == infoHash) found = slot.get();
            }
            // Runs without the slot lock, so that other threads can queue work meanwhile. The
            // pointer stays valid because, while the disk thread runs, slots are removed by jobs
            // on that same thread.
            if (found) job(*found->storage);
            done->set_value(found != nullptr);
        });
        if (!queued) return false;
    }
    return result.get();
}

// Polls every 5 ms until no slot has this save path, and takes the locks only for each look. With
// a bound of 0 it looks once. Without a live disk nothing is held and the answer is true. Paths
// are compared as plain text.
bool StorageRegistry::WaitUntilReleased(const std::string& savePath, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (live_ != nullptr) {
                std::lock_guard<std::mutex> slots(live_->mutex_);
                for (const auto& [index, slot] : live_->slots_) held = held || slot->savePath == savePath;
            }
        }
        if (!held) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool StorageRegistry::HasEnoughSpace(const lt::sha1_hash& infoHash) {
    bool enough = false;
    // The local can be captured by reference because RunOn returns only after the job has run.
    // RunOn has to stand on the left of &&, as it sets the value read on the right. An unknown
    // torrent also answers false.
    return RunOn(infoHash, [&](TorrentStorage& storage) { enough = storage.HasEnoughSpace(); }) && enough;
}

bool StorageRegistry::InvalidatePiece(const lt::sha1_hash& infoHash, lt::piece_index_t piece) {
    return RunOn(infoHash,
                 [&](TorrentStorage& storage) { storage.InvalidateStoredPiece(static_cast<int>(piece)); });
}

bool StorageRegistry::HasPieceData(const lt::sha1_hash& infoHash, lt::piece_index_t piece) {
    bool present = false;
    return RunOn(
               infoHash,
               [&](TorrentStorage& storage) { present = storage.HasStoredPiece(static_cast<int>(piece)); }) &&
           present;
}

bool StorageRegistry::FinalizeFile(const lt::sha1_hash& infoHash, lt::file_index_t file) {
    return RunOn(infoHash, [&](TorrentStorage& storage) { storage.FinalizeFile(static_cast<int>(file)); });
}

bool StorageRegistry::ReleaseFiles(const lt::sha1_hash& infoHash) {
    return RunOn(infoHash, [](TorrentStorage& storage) { storage.ReleaseFiles(); });
}

RecordedError StorageRegistry::LastError(const lt::sha1_hash& infoHash) {
    // Stays at its default when the job could not run, so an unknown torrent looks the same here
    // as one whose storage recorded nothing.
    RecordedError error;
    RunOn(infoHash, [&](TorrentStorage& storage) { error = storage.Error(); });
    return error;
}

std::shared_ptr<TagFilter> StorageRegistry::Filter(const lt::sha1_hash& infoHash) {
    // Null when no torrent has the hash. Otherwise the caller shares ownership, so the filter may
    // outlive the storage it came from.
    std::shared_ptr<TagFilter> filter;
    RunOn(infoHash, [&](TorrentStorage& storage) { filter = storage.Filter(); });
    return filter;
}

StorageRegistry::Counters StorageRegistry::Counts() {
    Counters counts;
    // The two figures are loaded one after the other, so a check running at the same time may move
    // one of them in between.
    counts.pieceReads = pieceReads_.load();
    counts.pieceSkips = pieceSkips_.load();
    return counts;
}

// ---- vexmoor_storage ----

vexmoor_storage::vexmoor_storage(lt::io_context& context, std::shared_ptr<StorageRegistry> registry)
    : context_(context), registry_(std::move(registry)) {
    thread_ = std::thread([this] { Run(); });
    std::lock_guard<std::mutex> lock(registry_->mutex_);
    // The newest disk object becomes the live one, and registry calls go to it from here on.
    registry_->live_ = this;
}

vexmoor_storage::~vexmoor_storage() {
    {
        std::lock_guard<std::mutex> lock(registry_->mutex_);
        // The comparison matters when a newer session has registered its disk already: the old
        // object going away must not unhook the new one.
        if (registry_->live_ == this) registry_->live_ = nullptr;
    }
    // Comes after the registry has let go of this object, so no further RunOn job can arrive while
    // the queue is worked off. If the library called abort before, the thread is already joined
    // and the queue is empty.
    abort(true);
}

// False means the job was not taken and will not run. That holds from the moment abort sets
// stopping_, which is never cleared.
bool vexmoor_storage::Queue(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || finishing_) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void vexmoor_storage::Run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Tested before a job is taken, so the thread stops after the job in hand even when
            // more are waiting.
            if (stopping_) return;  // abort finishes what is left
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The lock is released by now. Jobs lock mutex_ themselves, through SlotOf for one, and
        // would deadlock if it were still held.
        RunJob(job);
    }
}

void vexmoor_storage::RunJob(const std::function<void()>& job) {
    // No exception leaves a job: the jobs report failures as storage errors, and anything else
    // that escapes is dropped here rather than ending the disk thread.
    try {
        job();
    } catch (...) {
    }
}

// Ends in three steps whose order matters: refuse new jobs, wait for the disk thread, then run
// what is left on the calling thread. The join comes before the leftover jobs so that two threads
// never work on the slots' storages at once. The argument is not used.
void vexmoor_storage::abort(bool) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, hence the comparison of ids; joinable is false on a second
    // call, which then passes straight through.
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
    // The session is shutting down and will run no more posted handlers: the jobs left are
    // finished here, on the session's thread, with their handlers called at once.
    finishing_ = true;
    while (true) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // As in Run, the lock is dropped before the job is run because the job may take it again.
        RunJob(job);
    }
}

template <typename Handler>
void vexmoor_storage::Post(Handler&& handler) {
    // Handlers normally run on the I/O context's thread, not on the disk thread, so the library's
    // state is not touched from here. During the final pass they are called directly.
    if (finishing_)
        handler();
    else
        boost::asio::post(context_, std::forward<Handler>(handler));
}

// Returns null for an index that was removed or never given out; jobs have to check for it. The
// slots are held by unique_ptr, so the pointer outlasts the lock, and the disk thread's own jobs
// do the removing while it runs.
vexmoor_storage::Slot* vexmoor_storage::SlotOf(lt::storage_index_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = slots_.find(static_cast<int>(index));
    return it == slots_.end() ? nullptr : it->second.get();
}

lt::storage_holder vexmoor_storage::new_torrent(lt::storage_params const& params,
                                                std::shared_ptr<void> const&) {
    // Built completely before the lock is taken, so jobs of other torrents are not held up while
    // the TorrentStorage is constructed.
    auto slot = std::make_unique<Slot>();
    slot->infoHash = params.info_hash;
    slot->savePath = params.path;
    slot->storage = std::make_unique<TorrentStorage>(
        LayoutOf(params.files), params.path, registry_->Take(params.info_hash), registry_->freeSpace_);
    std::lock_guard<std::mutex> lock(mutex_);
    // Indexes only count up and are not reused, so a late job for a removed torrent finds no slot
    // instead of another torrent's. The holder returned below calls remove_torrent when it is
    // destroyed.
    const int index = nextIndex_++;
    slots_[index] = std::move(slot);
    return lt::storage_holder(lt::storage_index_t(index), *this);
}

void vexmoor_storage::remove_torrent(lt::storage_index_t index) {
    // After the jobs queued before it; once the thread stopped, at once.
    const int key = static_cast<int>(index);
    if (!Queue([this, key] {
            // Declared before the lock, so it is destroyed after it: the slot's storage is torn
            // down with the mutex already free.
            std::unique_ptr<Slot> gone;
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = slots_.find(key);
            if (it != slots_.end()) {
                gone = std::move(it->second);
                slots_.erase(it);
            }
        })) {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.erase(key);
    }
}

void vexmoor_storage::async_read(
    lt::storage_index_t storage, lt::peer_request const& request,
    std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> handler, lt::disk_job_flags_t) {
    Queue([this, storage, request, handler = std::move(handler)]() mutable {
        Slot* slot = SlotOf(storage);
        std::unique_ptr<char[]> buffer;
        lt::storage_error error;
        Guard(error, lt::operation_t::file_read, [&] {
            if (!slot) {
                error = Unsupported(lt::operation_t::file_read);
                return;
            }
            // At least one byte is allocated, because a null buffer stands for a failure further
            // down; a zero-length request still gets a buffer.
            buffer.reset(new char[static_cast<std::size_t>(std::max(request.length, 1))]);
            // Clears what an earlier job left, so that an error reported below belongs to this
            // request.
            slot->storage->ClearError();
            if (slot->storage->Read(static_cast<int>(request.piece), request.start, buffer.get(),
                                    request.length) != request.length)
                error = ErrorOf(slot->storage->Error(), lt::operation_t::file_read, EIO);
        });
        // On an error the buffer stays with the unique_ptr and is freed with the job. Otherwise
        // ownership passes to the disk_buffer_holder made in the posted handler, which gives the
        // buffer back to this object when it is done.
        char* raw = error ? nullptr : buffer.release();
        Post([this, raw, length = request.length, error, handler = std::move(handler)]() mutable {
            if (raw)
                handler(lt::disk_buffer_holder(*this, raw, length), error);
            else
                handler(lt::disk_buffer_holder(), error);
        });
    });
}

bool vexmoor_storage::async_write(lt::storage_index_t storage, lt::peer_request const& request,
                                  char const* buffer, std::shared_ptr<lt::disk_observer>,
                                  std::function<void(lt::storage_error const&)> handler,
                                  lt::disk_job_flags_t) {
    // The copy is made before returning, since the job runs later and does not keep the caller's
    // buffer alive.
    std::vector<char> block(buffer, buffer + request.length);
    Queue([this, storage, request, block = std::move(block), handler = std::move(handler)]() mutable {
        Slot* slot = SlotOf(storage);
        lt::storage_error error;
        Guard(error, lt::operation_t::file_write, [&] {
            if (!slot) {
                error = Unsupported(lt::operation_t::file_write);
                return;
            }
            slot->storage->ClearError();
            // The block moves into pending only after it was written in full. A failed write
            // leaves no entry, so async_hash cannot count bytes that the storage did not accept.
            if (slot->storage->Write(static_cast<int>(request.piece), request.start, block.data(),
                                     request.length) != request.length)
                error = ErrorOf(slot->storage->Error(), lt::operation_t::file_write, EIO);
            else
                slot->pending[static_cast<int>(request.piece)][request.start] = std::move(block);
        });
        Post([error, handler = std::move(handler)] { handler(error); });
    });
    // False tells the library that there is no write backlog to wait for, so the disk_observer,
    // which would signal the end of one, is not needed.
    return false;
}

// Hashes a piece from the blocks kept in memory when they cover it, and otherwise from the
// storage, with any kept blocks laid over what was read. The v2 span refers to the caller's memory
// and must stay valid until the handler has run.
void vexmoor_storage::async_hash(
    lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2, lt::disk_job_flags_t,
    std::function<void(lt::piece_index_t, lt::sha1_hash const&, lt::storage_error const&)> handler) {
    Queue([this, storage, piece, v2, handler = std::move(handler)]() mutable {
        Slot* slot = SlotOf(storage);
        lt::storage_error error;
        lt::sha1_hash hash;  // all zeros: matches no piece, so a skipped piece counts as missing
        Guard(error, lt::operation_t::file_read, [&] {
            if (!slot) {
                error = Unsupported(lt::operation_t::file_read);
                return;
            }
            TorrentStorage& torrent = *slot->storage;
            const int number = static_cast<int>(piece);
            const int size = static_cast<int>(torrent.PieceSize(number));
            // The blocks are taken out of the slot here, whatever the result: a piece hashed a
            // second time without new writes is read from the storage.
            auto blocks = std::move(slot->pending[number]);
            slot->pending.erase(number);
            std::vector<char> bytes(static_cast<std::size_t>(std::max(size, 0)));
            std::int64_t fromBlocks = 0;
            for (const auto& [offset, block] : blocks) {
                // A block that reaches outside the piece would be copied past the end of bytes, so
                // it is skipped and not counted.
                if (offset < 0 || offset + static_cast<int>(block.size()) > size) continue;
                std::copy(block.begin(), block.end(), bytes.begin() + offset);
                fromBlocks += static_cast<std::int64_t>(block.size());
            }
            // For a piece of 40000 bytes, blocks of 16384, 16384 and 7232 add up to the size and
            // no read is needed; with one missing, the storage is read. The second test stops a
            // piece of size 0 without blocks from counting as covered.
            bool haveBytes = fromBlocks == size && !blocks.empty();
            // Called only for a piece that is complete from written blocks, not for one read
            // during a check, and before the hash is taken.
            if (haveBytes) RunDownloadedPieceHashHook(slot->savePath, number);
            if (!haveBytes) {
                torrent.ClearError();
                if (torrent.ShouldCheckPiece(number)) {
                    registry_->pieceReads_++;
                    // The read overwrites the whole buffer, so the blocks are copied in again
                    // afterwards. A short read without a recorded error reports no failure: the
                    // hash stays zero and the piece counts as missing.
                    if (torrent.Read(number, 0, bytes.data(), size) == size) {
                        for (const auto& [offset, block] : blocks)
                            if (offset >= 0 && offset + static_cast<int>(block.size()) <= size)
                                std::copy(block.begin(), block.end(), bytes.begin() + offset);
                        haveBytes = true;
                    } else if (torrent.Error().code != 0) {
                        error = ErrorOf(torrent.Error(), lt::operation_t::file_read, EIO);
                    }
                } else {
                    registry_->pieceSkips_++;
                }
            }
            if (haveBytes) {
                hash = lt::hasher(bytes.data(), size).final();
                // Block hashes of a torrent with v2 data.
                for (std::size_t i = 0; i < static_cast<std::size_t>(v2.size()); ++i) {
                    const int at = static_cast<int>(i) * lt::default_block_size;
                    // For 40000 bytes, block 2 starts at 32768 and has 7232 bytes left; block 3
                    // would start at 49152, so the loop ends and later entries of the span are
                    // left as they were.
                    if (at >= size) break;
                    v2[static_cast<std::ptrdiff_t>(i)] =
                        lt::hasher256(bytes.data() + at, std::min(lt::default_block_size, size - at)).final();
                }
            }
        });
        Post([piece, hash, error, handler = std::move(handler)] { handler(piece, hash, error); });
    });
}

void vexmoor_storage::async_hash2(
    lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
    std::function<void(lt::piece_index_t, lt::sha256_hash const&, lt::storage_error const&)> handler) {
    Queue([this, storage, piece, offset, handler = std::move(handler)]() mutable {
        Slot* slot = SlotOf(storage);
        lt::storage_error error;
        lt::sha256_hash hash;
        Guard(error, lt::operation_t::file_read, [&] {
            if (!slot) {
                error = Unsupported(lt::operation_t::file_read);
                return;
            }
            TorrentStorage& torrent = *slot->storage;
            const int number = static_cast<int>(piece);
            // The last block is shorter: at offset 32768 of a 40000-byte piece it has 7232 bytes.
            // An offset at or past the end gives zero or less, which skips the read and is
            // answered with EIO.
            const int length = static_cast<int>(
                std::min<std::int64_t>(lt::default_block_size, torrent.PieceSize(number) - offset));
            std::vector<char> bytes(static_cast<std::size_t>(std::max(length, 0)));
            torrent.ClearError();
            if (length > 0 && torrent.Read(number, offset, bytes.data(), length) == length)
                hash = lt::hasher256(bytes.data(), length).final();
            else
                error = ErrorOf(torrent.Error(), lt::operation_t::file_read, EIO);
        });
        Post([piece, hash, error, handler = std::move(handler)] { handler(piece, hash, error); });
    });
}

void vexmoor_storage::async_move_storage(
    lt::storage_index_t, std::string path, lt::move_flags_t,
    std::function<void(lt::status_t, std::string const&, lt::storage_error const&)> handler) {
    // Product files are never moved by the library; saying it moved them would be untrue.
    Queue([this, path = std::move(path), handler = std::move(handler)]() mutable {
        Post([path, handler = std::move(handler)] {
            handler(lt::status_t::fatal_disk_error, path, Unsupported(lt::operation_t::file_rename));
        });
    });
}

void vexmoor_storage::async_release_files(lt::storage_index_t storage, std::function<void()> handler) {
    Queue([this, storage, handler = std::move(handler)]() mutable {
        if (Slot* slot = SlotOf(storage)) slot->storage->ReleaseFiles();
        // The handler may be an empty function, which must not be called.
        if (handler) Post(std::move(handler));
    });
}

void vexmoor_storage::async_check_files(lt::storage_index_t storage, lt::add_torrent_params const*,
                                        lt::aux::vector<std::string, lt::file_index_t>,
                                        std::function<void(lt::status_t, lt::storage_error const&)> handler) {
    // Resume data is never trusted: a storage that is set up is checked in full.
    Queue([this, storage, handler = std::move(handler)]() mutable {
        Slot* slot = SlotOf(storage);
        // Asks the library for a full check, in which it has the pieces hashed through async_hash.
        // It stays the answer unless the slot is missing or the storage cannot be made ready.
        lt::status_t status = lt::status_t::need_full_check;
        lt::storage_error error;
        if (!slot) {
            status = lt::status_t::fatal_disk_error;
            error = Unsupported(lt::operation_t::check_resume);
        } else {
            Guard(error, lt::operation_t::file_open, [&] {
                slot->storage->StartCheck();
                slot->storage->ClearError();
                if (!slot->storage->EnsureStorageReady())
                    error = ErrorOf(slot->storage->Error(), lt::operation_t::file_open, EIO);
            });
            if (error) status = lt::status_t::fatal_disk_error;
        }
        Post([status, error, handler = std::move(handler)] { handler(status, error); });
    });
}

void vexmoor_storage::async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) {
    Queue([this, storage, handler = std::move(handler)]() mutable {
        if (Slot* slot = SlotOf(storage)) {
            slot->storage->ReleaseFiles();
            // Frees the memory of pieces that were not finished. If the torrent goes on later,
            // such a piece is hashed from the storage instead.
            slot->pending.clear();
        }
        if (handler) Post(std::move(handler));
    });
}

void vexmoor_storage::async_rename_file(
    lt::storage_index_t, lt::file_index_t index, std::string name,
    std::function<void(std::string const&, lt::file_index_t, lt::storage_error const&)> handler) {
    Queue([this, index, name = std::move(name), handler = std::move(handler)]() mutable {
        Post([index, name, handler = std::move(handler)] {
            handler(name, index, Unsupported(lt::operation_t::file_rename));
        });
    });
}

void vexmoor_storage::async_delete_files(lt::storage_index_t, lt::remove_flags_t,
                                         std::function<void(lt::storage_error const&)> handler) {
    // A product's files are the product: the library does not delete them.
    Queue([this, handler = std::move(handler)]() mutable {
        Post([handler = std::move(handler)] { handler(Unsupported(lt::operation_t::file_remove)); });
    });
}

void vexmoor_storage::async_set_file_priority(
    lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
    std::function<void(lt::storage_error const&, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
        handler) {
    Queue([this, priorities = std::move(priorities), handler = std::move(handler)]() mutable {
        // Answers with success and the same priorities, and leaves the storage as it is; the
        // library goes on as if they had been applied.
        Post([priorities = std::move(priorities), handler = std::move(handler)]() mutable {
            handler(lt::storage_error(), std::move(priorities));
        });
    });
}

void vexmoor_storage::async_clear_piece(lt::storage_index_t storage, lt::piece_index_t index,
                                        std::function<void(lt::piece_index_t)> handler) {
    // The library clears a piece that failed its hash: its ranges are forgotten in the files
    // too, or a ".part" that keeps the bad bytes would fail the piece for ever.
    Queue([this, storage, index, handler = std::move(handler)]() mutable {
        if (Slot* slot = SlotOf(storage)) {
            // The kept blocks have to go as well: async_hash lays them over the data it reads, so
            // stale ones could fail the piece again after a new download.
            slot->pending.erase(static_cast<int>(index));
            lt::storage_error ignored;  // the handler has no error to report; the piece is fetched again
            Guard(ignored, lt::operation_t::file_write,
                  [&] { slot->storage->InvalidatePiece(static_cast<int>(index)); });
        }
        Post([index, handler = std::move(handler)] { handler(index); });
    });
}

}  // namespace Shared::BitTorrent
