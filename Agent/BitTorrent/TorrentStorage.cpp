/*
 * Maps a torrent's pieces onto its files, which sit end to end in one byte space keyed by start
 * offset. Set-up runs on the first read or write that finds the storage not ready, or on an
 * explicit call; if it fails, the next call starts it over. Reads, writes, presence tests and
 * invalidation all split a piece range at file borders through one shared walker. File errors
 * travel as exceptions inside the class and are turned into a recorded error at the public
 * methods, so callers see a plain failure value. Per-piece flags separate data written since the
 * last check from data that was there before it.
 */
#include "Agent/BitTorrent/TorrentStorage.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>

#include "Agent/BitTorrent/LooseStorageFile.h"
#include "Agent/BitTorrent/StreamingStorageFile.h"
#include "Agent/BitTorrent/ZeroStorageFiles.h"
#include "System/File/File.h"

namespace Shared::BitTorrent {

namespace File = Vexmoor::File;

namespace {

constexpr std::int64_t kSpaceMargin = 1048576;

bool SameText(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The last part of a path, after its last '/' or '\'.
std::string LastPart(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// A relative path that cannot climb out of the folder it is joined to.
bool StaysInside(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
    std::size_t from = 0;
    // The `<=` gives a trailing separator one more pass: "a/" yields "a" and then an empty part,
    // which is refused, as is the empty part in "a//b".
    while (from <= path.size()) {
        const std::size_t to = std::min(path.find_first_of("/\\", from), path.size());
        const std::string part = path.substr(from, to - from);
        if (part == ".." || part == "." || part.empty()) return false;
        from = to + 1;
    }
    return true;
}

}  // namespace

// Only 0 maps to 0, which SetStorageError relies on to tell "no error" from a failure.
int RecordedCodeOf(std::int32_t coreError) {
    switch (coreError) {
        case 0:
            return 0;
        case 1:
            return EEXIST;
        case 2:
            return ENOENT;
        case 3:
        case 4:
            return EACCES;
        case 11:
            return ENOSPC;
        default:
            // 8 among them: a failure without a reason of its own is still a failure.
            return EIO;
    }
}

// A null tag filter is replaced by a new one, so the callback has a filter object either way.
TorrentStorage::TorrentStorage(TorrentLayout layout, std::string savePath, StorageUserData data,
                               FreeSpaceProbe freeSpace)
    : layout_(std::move(layout)),
      savePath_(std::move(savePath)),
      extras_(std::move(data.files)),
      callback_(std::move(data.owner), data.tags ? std::move(data.tags) : std::make_shared<TagFilter>(),
                data.useSparse),
      freeSpace_(std::move(freeSpace)) {
    // Calling an empty std::function would throw, so the default probe is put in place here once.
    if (!freeSpace_)
        freeSpace_ = [](const std::string& folder) { return File::GetFreeSpace(folder.c_str()); };
}

TorrentStorage::~TorrentStorage() = default;

// The extras list may be shorter than the file list; files beyond its end share one default entry.
// The static lets the method return a reference.
const FileExtras& TorrentStorage::ExtrasOf(std::size_t index) const {
    static const FileExtras none;
    return index < extras_.size() ? extras_[index] : none;
}

// A later error replaces an earlier one, while a zero code leaves the recorded error as it was
// until ClearError.
void TorrentStorage::SetStorageError(std::int32_t coreError, const std::string& path) {
    const int code = RecordedCodeOf(coreError);
    if (code == 0) return;
    error_.code = code;
    error_.path = path;
}

std::string TorrentStorage::FullPath(const TorrentFileEntry& file) const {
    std::string joined;
    File::JoinPath(&joined, savePath_.c_str(), file.path.c_str());
    return joined;
}

// The folder is created first so that the probe is asked about a folder that exists. The
// comparison is strict: free space exactly equal to the need is refused.
bool TorrentStorage::HasEnoughSpace() {
    File::CreateDirectoryTree(savePath_.c_str(), true);
    const std::uint64_t free = freeSpace_(savePath_);
    return static_cast<std::uint64_t>(NeededBytes()) < free;
}

// Each file adds only what it lacks: 10 MiB with 4 MiB on disk adds 6 MiB, so alone it gives 7 MiB
// with the margin. A file larger than its entry adds nothing and does not offset another's
// shortage.
std::int64_t TorrentStorage::NeededBytes() {
    std::int64_t needed = 0;
    totalBytes_ = 0;
    for (std::size_t i = 0; i < layout_.files.size(); ++i) {
        const TorrentFileEntry& file = layout_.files[i];
        totalBytes_ += file.size;
        // Skipped files are already in totalBytes_ at this point, so the total covers the whole
        // torrent while the need covers only part of it.
        if (SameText(LastPart(file.path), "alignment") || !callback_.AcceptsTags(ExtrasOf(i).tags)) continue;
        File::FileInfo info;
        const std::int64_t present =
            File::GetFileInfoByPath(FullPath(file).c_str(), &info) ? static_cast<std::int64_t>(info.size) : 0;
        if (file.size > present) needed += file.size - present;
    }
    return needed + kSpaceMargin;
}

bool TorrentStorage::EnsureStorageReady() {
    if (ready_) return true;
    try {
        // Without a save path the library's relative paths would land wherever the process runs.
        if (savePath_.empty()) throw StorageException{File::ErrorNotFound, savePath_};
        // Every path is checked before the first folder is created, so one bad entry stops the
        // set-up with the disk untouched.
        for (const TorrentFileEntry& file : layout_.files)
            if (!StaysInside(file.path)) throw StorageException{File::ErrorBadArgument, file.path};
        if (!File::CreateDirectoryTree(savePath_.c_str(), true))
            throw StorageException{File::GetLastError() != 0 ? File::GetLastError() : File::ErrorBadArgument,
                                   savePath_};
        if (!HasEnoughSpace()) throw StorageException{File::ErrorDiskFull, savePath_};
        CreateStorageFiles();
        File::SetLastError(0);
        // Set only after all files exist; any exception above leaves it false and the next call
        // repeats the whole sequence.
        ready_ = true;
    } catch (const StorageException& e) {
        SetStorageError(e.code, e.path);
    }
    return ready_;
}

void TorrentStorage::CreateStorageFiles() {
    // Drops whatever an earlier attempt created before it failed.
    map_.clear();
    startOf_.assign(layout_.files.size(), -1);
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < layout_.files.size(); ++i) {
        const TorrentFileEntry& entry = layout_.files[i];
        const FileExtras& extras = ExtrasOf(i);
        const std::string path = FullPath(entry);
        // Cleared for each file so that the code read after a null result belongs to this file.
        File::SetLastError(0);
        std::unique_ptr<StorageFile> file;
        if (SameText(extras.type, "streaming")) {
            if (callback_.AcceptsTags(extras.tags))
                file = StreamingStorageFile::Create(path, entry.size, extras.stream_version, &callback_);
            else
                file = std::make_unique<DummyStorageFile>(path, entry.size);
        } else if (SameText(extras.type, "alignment")) {
            file = std::make_unique<AlignmentStorageFile>(path, entry.size);
        } else {
            file = LooseStorageFile::Create(path, entry.size, &callback_);
        }
        if (!file) {
            // Creation failed without an exception: a refused open, or the owner asked to stop.
            const std::int32_t error = File::GetLastError();
            throw StorageException{error != 0 ? error : File::ErrorBadArgument, savePath_};
        }
        // An empty file would share its start offset with the file after it, and the map holds one
        // entry per key. Sizes 100, 0, 50 give starts 0, -1, 100.
        if (file->GetSize() > 0) {
            startOf_[i] = offset;
            map_[offset] = std::move(file);
        }
        // Advances by the layout's size, also for files without an entry, so later files keep
        // their true torrent offsets.
        offset += entry.size;
    }
}

// The last piece takes the remainder: 250 bytes in pieces of 100 make three pieces, and piece 2
// has 250 - 200 = 50. Callers check the piece index first, as one past the end gives a meaningless
// size.
std::int64_t TorrentStorage::PieceSize(std::int64_t piece) const {
    std::int64_t total = 0;
    for (const TorrentFileEntry& file : layout_.files) total += file.size;
    if (piece >= layout_.pieceCount - 1) return total - piece * layout_.pieceLength;
    return layout_.pieceLength;
}

// Calls `op` once per file touched and returns the bytes covered, or -1 once `op` fails or changes
// its length. With files of 150 and 100 bytes and pieces of 100, piece 1 starts at byte 100: the
// first call gets 50 bytes at file offset 100, the second 50 bytes at file offset 0 and buffer
// offset 50.
std::int64_t TorrentStorage::ForEachFileRange(std::int64_t piece, std::int64_t offset, std::int64_t length,
                                              const Range& op) {
    const std::int64_t global = piece * layout_.pieceLength + offset;
    // upper_bound finds the first file starting after the position, so the one before it holds the
    // position.
    auto it = map_.upper_bound(global);
    if (it == map_.begin()) return 0;
    --it;
    std::int64_t done = 0;
    std::int64_t inFile = global - it->first;
    while (done < length && it != map_.end()) {
        const std::int64_t size = it->second->GetSize();
        if (inFile >= size) break;  // past the end of the torrent
        const std::int64_t take = std::min(length - done, size - inFile);
        std::uint32_t n = static_cast<std::uint32_t>(take);
        if (!op(*it->second, inFile, done, &n) || n != take) return -1;
        done += take;
        inFile = 0;
        ++it;
    }
    return done;
}

int TorrentStorage::Read(std::int64_t piece, std::int64_t offset, void* buffer, int length) {
    File::SetLastError(0);
    // A torrent whose check failed (a full disk) and was resumed sets up at its first access.
    if (!ready_ && !EnsureStorageReady()) return -1;
    // The index tests come first because PieceSize is only meaningful for a valid piece.
    if (piece < 0 || piece >= layout_.pieceCount || offset < 0 || length < 0 ||
        PieceSize(piece) < offset + length)
        return -1;
    try {
        const std::int64_t done = ForEachFileRange(
            piece, offset, length,
            [&](StorageFile& file, std::int64_t at, std::int64_t bufferAt, std::uint32_t* n) {
                File::SetLastError(0);
                const std::uint32_t want = *n;
                if (!file.Read(at, static_cast<char*>(buffer) + bufferAt, n)) {
                    // Only a failure with an error code is recorded. One without a code, like a
                    // short read, still returns -1 but leaves Error() unchanged.
                    if (File::GetLastError() != 0)
                        throw StorageException{File::GetLastError(), file.GetPath()};
                    return false;
                }
                return *n == want;
            });
        return done == length ? length : -1;
    } catch (const StorageException& e) {
        SetStorageError(e.code, e.path);
        return -1;
    }
}

int TorrentStorage::Write(std::int64_t piece, std::int64_t offset, const void* buffer, int length) {
    if (!ready_ && !EnsureStorageReady()) return -1;
    if (piece < 0 || piece >= layout_.pieceCount || offset < 0 || length < 0 ||
        PieceSize(piece) < offset + length)
        return -1;
    // Marked before writing: a write that fails half-way may still have left new bytes.
    if (writtenSinceCheck_.size() != static_cast<std::size_t>(layout_.pieceCount)) StartCheck();
    // The flags are empty until a check or a first write sizes them, which the line above ensures.
    writtenSinceCheck_[static_cast<std::size_t>(piece)] = true;
    try {
        const std::int64_t done = ForEachFileRange(
            piece, offset, length,
            [&](StorageFile& file, std::int64_t at, std::int64_t bufferAt, std::uint32_t* n) {
                File::SetLastError(0);
                const std::uint32_t want = *n;
                if (!file.Write(at, static_cast<const char*>(buffer) + bufferAt, n)) {
                    if (File::GetLastError() != 0)
                        throw StorageException{File::GetLastError(), file.GetPath()};
                    return false;
                }
                return *n == want;
            });
        // On -1, files earlier in the range may already hold their new bytes; nothing is rolled
        // back.
        return done == length ? length : -1;
    } catch (const StorageException& e) {
        SetStorageError(e.code, e.path);
        return -1;
    }
}

void TorrentStorage::StartCheck() {
    // The clamp keeps a negative piece count from becoming a huge unsigned size.
    writtenSinceCheck_.assign(static_cast<std::size_t>(std::max<std::int64_t>(layout_.pieceCount, 0)), false);
}

bool TorrentStorage::WrittenSinceCheck(std::int64_t piece) const {
    return piece >= 0 && static_cast<std::size_t>(piece) < writtenSinceCheck_.size() &&
           writtenSinceCheck_[static_cast<std::size_t>(piece)];
}

bool TorrentStorage::HasStoredPiece(std::int64_t piece) {
    return !WrittenSinceCheck(piece) && ShouldCheckPiece(piece);
}

// True means the piece was not written since the check, not that data was actually dropped:
// InvalidatePiece returns silently when the storage is not ready.
bool TorrentStorage::InvalidateStoredPiece(std::int64_t piece) {
    if (WrittenSinceCheck(piece)) return false;
    InvalidatePiece(piece);
    return true;
}

// Does not trigger the set-up. One missing range makes the walk return -1, which cannot equal the
// piece size.
bool TorrentStorage::ShouldCheckPiece(std::int64_t piece) {
    if (!ready_ || piece < 0 || piece >= layout_.pieceCount) return false;
    const std::int64_t size = PieceSize(piece);
    try {
        return ForEachFileRange(piece, 0, size,
                                [](StorageFile& file, std::int64_t at, std::int64_t, std::uint32_t* n) {
                                    File::SetLastError(0);
                                    return file.HasRange(at, *n);
                                }) == size;
    } catch (const StorageException& e) {
        SetStorageError(e.code, e.path);
        return false;
    }
}

void TorrentStorage::InvalidatePiece(std::int64_t piece) {
    if (!ready_ || piece < 0 || piece >= layout_.pieceCount) return;
    try {
        ForEachFileRange(piece, 0, PieceSize(piece),
                         [](StorageFile& file, std::int64_t at, std::int64_t, std::uint32_t* n) {
                             file.Invalidate(at, *n);
                             // Returning true with the length unchanged carries the walk on to the
                             // piece's next file; an exception ends it, leaving the later files as
                             // they were.
                             return true;
                         });
    } catch (const StorageException& e) {
        SetStorageError(e.code, e.path);
    }
}

// The map keeps ownership; the pointer dies when CreateStorageFiles clears the map.
StorageFile* TorrentStorage::FileAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= startOf_.size() || startOf_[index] < 0)
        return nullptr;
    const auto it = map_.find(startOf_[index]);
    return it == map_.end() ? nullptr : it->second.get();
}

void TorrentStorage::FinalizeFile(int index) {
    try {
        if (StorageFile* file = FileAt(index)) file->Finalize();
    } catch (const StorageException& e) {
        SetStorageError(e.code, e.path);
    }
}

void TorrentStorage::ReleaseFiles() {
    // The entries stay in the map and ready_ stays true, so later access needs no new set-up.
    for (auto& [start, file] : map_) file->Close();
}

}  // namespace Shared::BitTorrent
