/*
 * Keeps the bytes of one torrent file on disk, either directly in the final file or as records
 * appended to a chunk log. A logged write goes to the log at end_ first and into chunks_ after
 * that; a read finds its bytes through chunks_, so map, end_ and log must change together. Create
 * chooses the form by what is on disk, opens it and tries Finalize once. Write never assembles:
 * after the last chunk the caller must call Finalize, which swaps the inner object. Close drops
 * only the handle; the next read or write reopens it.
 */
#include "Agent/BitTorrent/LooseStorageFile.h"

#include <cstdio>
#include <vector>

#include "System/File/File.h"

namespace Shared::BitTorrent {

namespace File = Vexmoor::File;

namespace {

// No truncation here: opening a log or a final file this way must keep the bytes it already holds.
constexpr std::uint32_t kReadWriteKeep = File::OpenRead | File::OpenWrite;
// Assembly copies in blocks of at most 1 MiB, so a very long record does not need a buffer of its
// own length.
constexpr std::uint32_t kAssemblyBlock = 1u << 20;

// Seeks to the end (origin 2) and takes the position there as the size, which leaves the handle
// positioned at the end.
bool SizeOfHandle(File::Handle* handle, std::int64_t* size) {
    return File::SetPosition(handle, 0, 2) && File::GetPosition(handle, size);
}

// The final file itself.
class CompleteFile : public LooseStorageFile::Internal {
public:
    using Internal::Internal;
    bool Read(std::int64_t offset, void* buffer, std::uint32_t* length) override {
        if (!handle_ && !Open(nullptr)) return false;
        return File::ReadAt(handle_, buffer, offset, length);
    }
    bool Write(std::int64_t offset, const void* buffer, std::uint32_t* length) override {
        if (!handle_ && !Open(nullptr)) return false;
        return File::Write(handle_, buffer, offset, length);
    }
    bool HasRange(std::int64_t offset, std::int64_t length) override {
        // Written as a subtraction so that a huge offset cannot overflow a sum. With size 40000,
        // the range 39000 + 2000 fails because 39000 > 38000.
        return offset >= 0 && length >= 0 && offset <= size_ - length;
    }
    bool IsComplete() override { return true; }
    bool Open(ProgressCallback*) override {
        CloseHandle();
        return File::Open(path_.c_str(), kReadWriteKeep, &handle_);
    }
    bool NeedsAssembly() override { return false; }
};

// The ".part" log that collects the final file's chunks.
class LooseFile : public LooseStorageFile::Internal {
public:
    using Internal::Internal;

    bool Read(std::int64_t offset, void* buffer, std::uint32_t* length) override {
        // The count is zeroed before the first early return, so a failed call never reports bytes
        // it did not read.
        const std::uint32_t want = *length;
        *length = 0;
        if (chunks_.Empty() || !EnsureOpen()) return false;
        std::int64_t at = offset;
        // Each turn copies from one chunk, up to its end or the end of the request. Reading 20000
        // bytes at 10000 from chunks 0..16384 and 16384..32768 takes 6384 bytes from the first and
        // 13616 from the second.
        while (at - offset < want) {
            const auto chunk = chunks_.ChunkAt(at);
            if (chunk == chunks_.All().end()) break;
            const std::int64_t chunkEnd = chunk->first + chunk->second.length;
            const auto n =
                static_cast<std::uint32_t>(std::min<std::int64_t>(want - (at - offset), chunkEnd - at));
            if (!File::ReadBytesAt(handle_, static_cast<char*>(buffer) + (at - offset),
                                   chunk->second.position + kChunkHeaderSize + (at - chunk->first), n))
                break;
            at += n;
        }
        *length = static_cast<std::uint32_t>(at - offset);
        // A gap or a read error gives false, yet the bytes before it are in the buffer and counted
        // in *length.
        return *length == want;
    }

    bool Write(std::int64_t offset, const void* buffer, std::uint32_t* length) override {
        // An offset past the end makes size_ - offset negative, so this one comparison refuses it
        // as well as a range that runs over the end.
        if (offset < 0 || *length > size_ - offset || !EnsureOpen()) return false;
        // Only a range that is covered in full gets here. One that is covered in part is appended
        // whole, and its record then overlaps older ones.
        if (chunks_.Covers(offset, *length)) {
            // Data that arrives again for bytes already collected is not logged twice; other
            // bytes for the same range mean the collected ones failed their check.
            std::vector<char> present(*length);
            std::uint32_t got = *length;
            if (Read(offset, present.data(), &got) &&
                std::equal(present.begin(), present.end(), static_cast<const char*>(buffer)))
                return true;
            if (!RewriteWithout(offset, *length)) return false;
        }
        std::vector<std::uint8_t> record(kChunkHeaderSize + *length);
        EncodeChunkHeader(offset, *length, record.data());
        std::copy_n(static_cast<const std::uint8_t*>(buffer), *length, record.data() + kChunkHeaderSize);
        // Header and data go out in one write at end_; neither the map nor end_ has changed yet,
        // so a failure leaves both describing the log as it was.
        if (!File::WriteBytesAt(handle_, record.data(), end_, static_cast<std::uint32_t>(record.size()))) {
            // A record cut short would cost every record after it: take it back.
            const std::int32_t error = File::GetLastError();
            // Cutting the file may set an error code of its own, so the code of the failed write
            // is saved before and put back after.
            File::SetEndOfFile(handle_, end_, 0);
            File::SetLastError(error);
            return false;
        }
        // The map keeps the position of the record's header, which is why each reader adds
        // kChunkHeaderSize to reach the data.
        chunks_.Insert(offset, {end_, *length});
        end_ += static_cast<std::int64_t>(record.size());
        return true;
    }

    bool HasRange(std::int64_t offset, std::int64_t length) override {
        return offset >= 0 && length >= 0 && offset <= size_ - length && chunks_.Covers(offset, length);
    }
    bool IsComplete() override { return chunks_.Covers(0, size_); }
    bool NeedsAssembly() override { return IsComplete(); }

    // Rebuilds chunks_ and end_ from the log alone, so whatever was collected in an earlier run
    // counts again.
    bool Open(ProgressCallback* callback) override {
        CloseHandle();
        chunks_.Clear();
        const std::string part = PartPath(path_);
        if (!File::Open(part.c_str(), kReadWriteKeep, &handle_)) return false;
        std::int64_t size = 0;
        if (!SizeOfHandle(handle_, &size)) return Fail();
        ChunkScan scan = Scan(size, &chunks_, callback);
        // This comes before the cut below: a read error or a stopped scan does not show that the
        // rest of the log is bad, so the log is left at its full length.
        if (scan.readFailed || scan.stopped) return Fail();
        if (scan.damaged && !File::SetEndOfFile(handle_, scan.validEnd, 0)) return Fail();
        end_ = scan.validEnd;
        return true;
    }

    // Drops the chunks that share bytes with the range from the map and from
    // the log, so that new data for the range is collected again.
    bool Invalidate(std::int64_t offset, std::int64_t length) override {
        if (!EnsureOpen()) return false;
        return RewriteWithout(offset, length);
    }

    // Writes every chunk at its own offset into the final file.
    bool AssembleChunks() {
        // Works from a new scan of the log rather than from chunks_, so the final file is only
        // started when the log on disk really covers it. The scan gets no callback and so cannot
        // be stopped.
        if (!EnsureOpen()) return false;
        std::int64_t size = 0;
        if (!SizeOfHandle(handle_, &size)) return false;
        ChunkMap fresh;
        const ChunkScan scan = Scan(size, &fresh, nullptr);
        if (scan.readFailed || scan.damaged || !fresh.Covers(0, size_)) return false;
        File::Handle* final = nullptr;
        // Truncation clears a final file of the wrong size, or what an earlier failed assembly
        // left in it.
        if (!File::Open(path_.c_str(), File::OpenRead | File::OpenWrite | File::OpenTruncate, &final))
            return false;
        bool ok = true;
        std::vector<char> block;
        for (const auto& [start, record] : fresh.All()) {
            for (std::int64_t done = 0; ok && done < record.length;) {
                const auto n =
                    static_cast<std::uint32_t>(std::min<std::int64_t>(kAssemblyBlock, record.length - done));
                block.resize(n);
                ok = File::ReadBytesAt(handle_, block.data(), record.position + kChunkHeaderSize + done, n) &&
                     File::WriteBytesAt(final, block.data(), start + done, n);
                done += n;
            }
            if (!ok) break;
        }
        // The flush has to succeed before true is returned, because Finalize deletes the log on
        // the strength of that answer.
        ok = ok && File::SetEndOfFile(final, size_, 0) && File::Flush(final);
        File::Close(final);
        return ok;
    }

private:
    bool EnsureOpen() {
        if (handle_) return true;
        // Reopening after a close: the map is still right, only the handle went.
        const std::string part = PartPath(path_);
        return File::Open(part.c_str(), kReadWriteKeep, &handle_);
    }

    // Drops a map that the scan may have filled in part, together with the handle, so that a
    // failed Open leaves no chunks to read.
    bool Fail() {
        CloseHandle();
        chunks_.Clear();
        return false;
    }

    ChunkScan Scan(std::int64_t size, ChunkMap* map, ProgressCallback* callback) {
        File::Handle* handle = handle_;
        return ScanChunks(
            [handle](std::int64_t position, void* buffer, std::uint32_t n) {
                return File::ReadBytesAt(handle, buffer, position, n);
            },
            size, size_, map,
            callback ? std::function<bool()>([callback] { return callback->KeepGoing(); })
                     : std::function<bool()>());
    }

    // Replaces the log by one without the bytes of [offset, offset + length):
    // chunks outside it are copied as they are, chunks across its edges keep
    // the parts outside it. Nothing changes when no chunk shares a byte with it.
    bool RewriteWithout(std::int64_t offset, std::int64_t length) {
        const std::int64_t end = offset + length;
        bool touched = false;
        // Ranges are half open, so a chunk that ends exactly at offset or starts exactly at end
        // shares no byte and does not force a rewrite.
        for (const auto& [start, chunk] : chunks_.All())
            if (start < end && start + chunk.length > offset && chunk.length > 0) touched = true;
        if (!touched) return true;
        const std::string part = PartPath(path_);
        // The new log is built beside the old one, which stays whole until the rename replaces it.
        const std::string fresh = part + ".new";
        File::Handle* out = nullptr;
        if (!File::Open(fresh.c_str(), File::OpenRead | File::OpenWrite | File::OpenTruncate, &out))
            return false;
        ChunkMap kept;
        std::int64_t position = 0;
        bool ok = true;
        std::vector<std::uint8_t> record;
        // Copies the file bytes from..to of one chunk as a record of their own; start is where
        // that chunk begins in the file. Cutting 4000..8000 out of a chunk 0..16384 calls it for
        // 0..4000 and for 8000..16384, the latter read 8000 bytes into the old data.
        const auto copy = [&](std::int64_t from, std::int64_t to, const ChunkRecord& chunk,
                              std::int64_t start) {
            // An empty part is no error: a chunk that begins or ends inside the removed range has
            // nothing left on that side.
            if (to <= from) return true;
            const std::int64_t n = to - from;
            record.resize(static_cast<std::size_t>(kChunkHeaderSize + n));
            EncodeChunkHeader(from, n, record.data());
            if (!File::ReadBytesAt(handle_, record.data() + kChunkHeaderSize,
                                   chunk.position + kChunkHeaderSize + (from - start),
                                   static_cast<std::uint32_t>(n)) ||
                !File::WriteBytesAt(out, record.data(), position, static_cast<std::uint32_t>(record.size())))
                return false;
            kept.Insert(from, {position, n});
            position += static_cast<std::int64_t>(record.size());
            return true;
        };
        for (const auto& [start, chunk] : chunks_.All()) {
            const std::int64_t chunkEnd = start + chunk.length;
            if (start >= end || chunkEnd <= offset)
                ok = copy(start, chunkEnd, chunk, start);
            else
                ok = copy(start, offset, chunk, start) && copy(end, chunkEnd, chunk, start);
            if (!ok) break;
        }
        // Flushed before the rename, so the old log is not replaced by data that could not be
        // written.
        ok = ok && File::Flush(out);
        File::Close(out);
        if (!ok || std::rename(fresh.c_str(), part.c_str()) != 0) {
            File::Delete(fresh.c_str());
            return false;
        }
        // After the rename the old handle still refers to the replaced file, and appends through
        // it would be lost. It is closed, map and end_ switch to the new layout, and the new log
        // is opened under the same name.
        CloseHandle();
        chunks_ = kept;
        end_ = position;
        return EnsureOpen();
    }

    ChunkMap chunks_;
    std::int64_t end_ = 0;  // where the next record goes
};

}  // namespace

LooseStorageFile::Internal::~Internal() {
    CloseHandle();
}

void LooseStorageFile::Internal::CloseHandle() {
    if (handle_) File::Close(handle_);
    handle_ = nullptr;
}

LooseStorageFile::~LooseStorageFile() = default;

std::unique_ptr<LooseStorageFile> LooseStorageFile::Create(const std::string& path, std::int64_t size,
                                                           ProgressCallback* callback) {
    File::SetLastError(0);
    const std::size_t slash = path.find_last_of('/');
    // A bare file name has no folder to make, and a slash at index 0 means the root, which needs
    // none either.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        if (!File::CreateDirectoryTree(folder.c_str(), true))
            throw StorageException{File::GetLastError(), path};
    }
    std::unique_ptr<Internal> inner;
    File::FileInfo info;
    if (File::Exists(path.c_str()) == File::KindNone) {
        // No chunk ever arrives for an empty file, so it is created here and counts as complete at
        // once.
        if (size == 0) {
            File::Handle* handle = nullptr;
            if (!File::Open(path.c_str(), kReadWriteKeep, &handle)) return nullptr;
            File::Close(handle);
            inner = std::make_unique<CompleteFile>(path, size);
        } else {
            inner = std::make_unique<LooseFile>(path, size);
        }
    } else if (File::GetFileInfoByPath(path.c_str(), &info) && static_cast<std::int64_t>(info.size) == size) {
        inner = std::make_unique<CompleteFile>(path, size);
    } else {
        // A final file of another size is not touched yet; it is overwritten only when the
        // collected chunks are assembled.
        inner = std::make_unique<LooseFile>(path, size);
    }
    if (!inner->Open(callback)) return nullptr;
    std::unique_ptr<LooseStorageFile> file(new LooseStorageFile(std::move(inner)));
    file->Finalize();  // a log that was complete when the torrent was added
    return file;
}

bool LooseStorageFile::Read(std::int64_t offset, void* buffer, std::uint32_t* length) {
    return inner_->Read(offset, buffer, length);
}

bool LooseStorageFile::Write(std::int64_t offset, const void* buffer, std::uint32_t* length) {
    return inner_->Write(offset, buffer, length);
}

bool LooseStorageFile::IsCollecting() const {
    return dynamic_cast<LooseFile*>(inner_.get()) != nullptr;
}

void LooseStorageFile::Finalize() {
    if (!inner_->NeedsAssembly()) return;
    // The cast holds because CompleteFile answers false to NeedsAssembly, so only a LooseFile gets
    // past the line above.
    auto* log = static_cast<LooseFile*>(inner_.get());
    if (!log->AssembleChunks()) return;  // the log stays, the next finalise tries again
    auto complete = std::make_unique<CompleteFile>(inner_->Path(), inner_->Size());
    // The final file must open before the swap; otherwise the log stays in use and nothing is
    // deleted.
    if (!complete->Open(nullptr)) return;
    inner_ = std::move(complete);  // closes the log's handle
    // The path is taken from the new inner file, since the swap has destroyed the old one and left
    // log dangling.
    const std::string part = PartPath(inner_->Path());
    File::Delete(part.c_str());
}

}  // namespace Shared::BitTorrent
