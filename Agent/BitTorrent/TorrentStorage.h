// One torrent's storage: its byte space mapped onto one StorageFile per
// torrent file, set up lazily behind a disk-space check, reading and writing
// piece ranges, telling whether a piece is worth hashing, forgetting pieces
// that proved bad, and finalising files. Core file errors are recorded here
// in the torrent library's form (a generic error number and the path).
// Used on one thread at a time (the disk thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/StorageFile.h"
#include "Agent/BitTorrent/StorageUserData.h"

namespace Shared::BitTorrent {

struct TorrentFileEntry {
    std::string path;  // relative, as in the library's file list
    std::int64_t size = 0;
};

struct TorrentLayout {
    std::vector<TorrentFileEntry> files;
    std::int64_t pieceLength = 0;
    std::int64_t pieceCount = 0;
};

// A recorded error: a generic error number (0: none) and the file concerned.
struct RecordedError {
    int code = 0;
    std::string path;
};

// The free bytes of the volume that holds a folder.
using FreeSpaceProbe = std::function<std::uint64_t(const std::string& folder)>;

// The generic error number recorded for a core file error (0: nothing recorded).
int RecordedCodeOf(std::int32_t coreError);

// The storage files by their start offset in the torrent; a file of size 0 has no entry.
using StorageFileMap = std::map<std::int64_t, std::unique_ptr<StorageFile>>;

class TorrentStorage {
public:
    // Nothing touches the disk yet. An empty probe asks the file layer.
    TorrentStorage(TorrentLayout layout, std::string savePath, StorageUserData data,
                   FreeSpaceProbe freeSpace = {});
    ~TorrentStorage();
    TorrentStorage(const TorrentStorage&) = delete;
    TorrentStorage& operator=(const TorrentStorage&) = delete;

    // The set-up: space check, then the storage files. False (error recorded)
    // while it fails; a later call tries again. True at once when ready.
    bool EnsureStorageReady();
    bool IsReady() const { return ready_; }
    // The space check (creates the save folder): true when the missing bytes plus 1 MiB fit.
    bool HasEnoughSpace();
    // Missing bytes of the wanted files plus 1 MiB; refreshes the total.
    std::int64_t NeededBytes();
    std::int64_t TotalBytes() const { return totalBytes_; }

    std::int64_t PieceSize(std::int64_t piece) const;
    // Bytes read into `buffer` (all of `length`), or -1; a core file error is recorded.
    int Read(std::int64_t piece, std::int64_t offset, void* buffer, int length);
    // Bytes written, or -1; a core file error is recorded.
    int Write(std::int64_t piece, std::int64_t offset, const void* buffer, int length);
    // Every file range of the piece is present.
    bool ShouldCheckPiece(std::int64_t piece);
    // Forgets the piece's ranges in their files, so new data replaces them.
    void InvalidatePiece(std::int64_t piece);
    // A check of the stored data begins: what is written from now on is new data, not stored data.
    void StartCheck();
    // Whether the piece was written since the last check began.
    bool WrittenSinceCheck(std::int64_t piece) const;
    // The piece's data predates the check: every range is present and nothing was written since.
    bool HasStoredPiece(std::int64_t piece);
    // Forgets data that failed the check. A piece written since the check holds new data that
    // waits for its own hash, so it is left alone (false).
    bool InvalidateStoredPiece(std::int64_t piece);
    // Finalises torrent file `index` (a loose file that is complete becomes its final file).
    void FinalizeFile(int index);
    // Closes every file's handles; they reopen on the next access.
    void ReleaseFiles();

    const RecordedError& Error() const { return error_; }
    void ClearError() { error_ = RecordedError(); }
    const std::shared_ptr<TagFilter>& Filter() const { return callback_.Filter(); }
    // The storage file of torrent file `index`, or null (size 0, or not set up).
    StorageFile* FileAt(int index);

private:
    using Range =
        std::function<bool(StorageFile&, std::int64_t offset, std::int64_t bufferAt, std::uint32_t* length)>;
    std::int64_t ForEachFileRange(std::int64_t piece, std::int64_t offset, std::int64_t length,
                                  const Range& op);
    void CreateStorageFiles();
    std::string FullPath(const TorrentFileEntry& file) const;
    const FileExtras& ExtrasOf(std::size_t index) const;
    void SetStorageError(std::int32_t coreError, const std::string& path);

    TorrentLayout layout_;
    std::string savePath_;
    std::vector<FileExtras> extras_;
    VxmStorageProgressCallback callback_;
    FreeSpaceProbe freeSpace_;
    bool ready_ = false;
    std::int64_t totalBytes_ = 0;
    StorageFileMap map_;                                        // by start offset in the torrent
    std::vector<std::int64_t> startOf_;                         // per file; -1 without an entry
    std::vector<bool> writtenSinceCheck_;                       // per piece
    RecordedError error_;
};

}  // namespace Shared::BitTorrent
