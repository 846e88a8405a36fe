// Partial files: the local copy of one streamed file, filled chunk by chunk
// as its bytes arrive, with a chunk bitmap that says which chunks are present
// so that a later process resumes where an earlier one stopped.
//
// PartialFile appends the bitmap and a 24-byte "ptv3" trailer to the data
// file itself (length size + B + 24, B = ceil(chunks / 8)). SplitPartialFile
// keeps the data file clean and stores a "PARTIAL1" header and the bitmap in
// "<path>.meta" (length exactly B + 24). Both take "<path>.lock" as the
// writer lock between processes: the holder keeps it open with an exclusive
// advisory lock and refreshes its time while it holds it; a process without
// the lock opens the file read-only and skips (and reports) meta-data
// writes. All file access goes to the stack below the streaming layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Streaming/Bitfield.h"
#include "Packages/Streaming/StorageHelpers.h"
#include "System/File/FilePosix.h"
#include "System/File/FileStack.h"
#include "System/File/FileTypes.h"

namespace Vexmoor::Storage {

// Range record of SkipLocalPrefix, MeasureMissingRun and AlignRange.
struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::int32_t chunkCount = 0;  // AlignRange only
};

// Run record of FindMissingRun.
struct Run {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::int32_t chunkCount = 0;
};

enum SourceKind : std::int32_t {
    SourceRemote = 0,
    SourcePartialFile = 3,
    SourceCache = 4,
};

class StorageSource {
public:
    explicit StorageSource(std::int32_t sourceKind) : kind(sourceKind) {}
    virtual ~StorageSource() = default;
    virtual bool Read(void* buffer, std::uint64_t offset, std::uint32_t length) = 0;
    virtual bool SkipLocalPrefix(Range* range) = 0;
    virtual bool MeasureMissingRun(Range* range) = 0;
    virtual std::int32_t AlignRange(Range* range) = 0;

    std::int32_t kind;
};

class BackingStore : public StorageSource {
public:
    using StorageSource::StorageSource;
    virtual std::int32_t GetChunkSize() = 0;
    virtual std::uint64_t GetLocalBytes() = 0;
    virtual bool WriteChunks(const void* buffer, std::uint64_t offset, std::uint32_t length) = 0;
    virtual bool FlushMeta() = 0;
    virtual bool Close() = 0;
    virtual bool Write(const void* buffer, std::uint64_t offset, std::uint32_t length) = 0;
    virtual void MarkRangeLocal(std::uint64_t offset, std::uint32_t length) = 0;
    virtual bool IsRangeLocal(std::uint64_t offset, std::uint64_t length) = 0;
    virtual std::uint64_t GetLocalAmount(std::uint64_t offset, std::uint64_t length) = 0;
    // Forgets the chunks of the range and writes the bitmap at once; false when that write failed
    // (the chunks stay missing here, but a crash could bring them back).
    virtual bool MarkRangeMissing(std::uint64_t offset, std::uint64_t length) = 0;
    virtual bool IsWhollyLocal() = 0;
    virtual bool IsReadOnly() = 0;
    virtual bool FindMissingRun(std::uint64_t offset, std::uint64_t length, Run* run) = 0;
    virtual bool Matches(const char* path, std::uint64_t size, std::int32_t identity) = 0;
    virtual bool HasIdentity(std::int32_t identity) = 0;
    virtual void OnChunksChanged(std::int32_t first, std::int32_t last) = 0;
};

// Which bytes of partly written chunks have arrived, as byte intervals per
// chunk, so that a chunk counts as present only once every byte of it was
// written (bytes written twice count once). The intervals outlive the object
// in a process-wide map under the tracker's key, so that reopening the same
// partial file in this process keeps them; they are kept only for a file of
// the same size, chunk size and version, as bytes of another file of that
// path would complete this one's chunks with data that is not theirs.
class PartialChunkTracker {
public:
    PartialChunkTracker(std::uint64_t size, std::int32_t chunkSize, std::int32_t identity,
                        const std::string& lockPath);
    ~PartialChunkTracker();
    PartialChunkTracker(const PartialChunkTracker&) = delete;
    PartialChunkTracker& operator=(const PartialChunkTracker&) = delete;

    // Records bytes [begin, end) of chunk `chunk` (offsets inside the chunk);
    // true when the chunk is now complete (its entry is then dropped).
    bool Accumulate(std::int32_t chunk, std::uint32_t begin, std::uint32_t end);
    // Bytes recorded for a chunk that is not complete yet.
    std::uint32_t PendingBytes(std::int32_t chunk) const;
    // Forgets every byte recorded for chunks first to last.
    void Forget(std::int32_t first, std::int32_t last);
    // Forgets what trackers of `lockPath` saved in this process.
    static void DiscardSaved(const std::string& lockPath);

    // What the recorded bytes belong to.
    struct Owner {
        std::uint64_t size = 0;
        std::int32_t chunkSize = 0;
        std::int64_t identity = 0;  // its magnitude: versions of either sign are one file
        bool operator==(const Owner&) const = default;
    };

private:
    using Intervals = std::map<std::uint32_t, std::uint32_t>;  // begin -> end
    std::uint32_t FullSize(std::int32_t chunk) const;

    Owner owner_;
    std::int32_t lastChunkSize_;
    std::int32_t chunkCount_;
    std::map<std::int32_t, Intervals> chunks_;
    std::string key_;
};

// What a meta-data write did.
enum class MetaWrite { Written, Skipped, Failed };

// The half both layouts share. (The registry's interface to a streamed
// file's storage, System/Streaming/Streaming.h, carries the name
// PartialFileBase; the storage object implements that one.)
class PartialFileCommon : public BackingStore {
public:
    ~PartialFileCommon() override;

    bool SkipLocalPrefix(Range* range) override;
    bool MeasureMissingRun(Range* range) override;
    std::int32_t AlignRange(Range* range) override;
    std::int32_t GetChunkSize() override { return chunkSize_; }
    std::uint64_t GetLocalBytes() override;
    void MarkRangeLocal(std::uint64_t offset, std::uint32_t length) override;
    bool IsRangeLocal(std::uint64_t offset, std::uint64_t length) override;
    std::uint64_t GetLocalAmount(std::uint64_t offset, std::uint64_t length) override;
    bool MarkRangeMissing(std::uint64_t offset, std::uint64_t length) override;
    bool IsWhollyLocal() override { return whollyLocal_; }
    bool IsReadOnly() override { return lock_.handle == nullptr; }
    bool FindMissingRun(std::uint64_t offset, std::uint64_t length, Run* run) override;
    void OnChunksChanged(std::int32_t, std::int32_t) override {}

    std::uint64_t GetSize() const { return size_; }
    std::int32_t GetIdentity() const { return identity_; }
    // The version the next trailer write records (RebuildHeader).
    void SetIdentity(std::int32_t identity) { identity_ = identity; }
    std::int32_t ChunkCount() const;
    const Bitfield* GetBitmap() const { return bitmap_; }
    const std::string& GetLockPath() const { return lock_.path; }
    // True when the last meta-data write was skipped for lack of the lock.
    bool LastMetaWriteSkipped() const { return metaSkipped_; }

protected:
    PartialFileCommon(std::uint64_t size, std::int32_t chunkSize, std::int32_t identity, std::string dataPath,
                      File::LayerCell* stack);

    std::int32_t BitmapBytes() const {
        return static_cast<std::int32_t>((std::int64_t{ChunkCount()} + 7) / 8);
    }
    bool ChunkPresent(std::int64_t chunk) const;
    // Takes the lock when this process does not hold it and the lock file is
    // abandoned (gone, or untouched for more than 50 s); true when held.
    bool EnsureLockForMetaWrite();
    // Takes the lock-file record over (null record: nothing held).
    void AdoptLock(File::LockFile* lock);
    void ReleaseLock();
    void TouchLock();
    // Counts bytes [offset, offset + length) inside chunk `chunk`; true when it became complete.
    bool AccumulatePartialChunk(std::int32_t chunk, std::uint64_t offset, std::uint64_t length);
    PartialChunkTracker& Tracker();
    // The file starts again from nothing: no byte counted so far belongs to it.
    void ForgetPartialChunks();
    void NoteMetaWrite(MetaWrite result);

    std::uint64_t size_;
    std::int32_t chunkSize_;
    std::int32_t identity_;
    Bitfield* bitmap_ = nullptr;
    bool whollyLocal_ = false;
    File::LockFile lock_;
    std::unique_ptr<PartialChunkTracker> tracker_;
    std::string dataPath_;
    bool metaSkipped_ = false;
    DiskStack stack_;
};

// The trailer of a PartialFile data file.
struct Trailer {
    std::uint32_t version = 0;
    std::int32_t identity = 0;
    std::uint64_t size = 0;
    std::uint32_t chunkSize = 0;
};
inline constexpr std::uint32_t kTrailerSize = 24;
inline constexpr std::uint32_t kMetaHeaderSize = 24;

// Encodes / decodes the 24 trailer bytes ("ptv3", version, identity, size, chunk size).
void EncodeTrailer(const Trailer& trailer, std::uint8_t out[kTrailerSize]);
// Non-zero chunk size, "ptv3" and version 3.
bool IsTrailerValid(const std::uint8_t bytes[kTrailerSize], Trailer* out = nullptr);

class PartialFile : public PartialFileCommon {
public:
    ~PartialFile() override;

    // Wraps an open data file; the caller keeps the handle. startEmpty: size
    // from the file, empty bitmap, nothing read or written; else the trailer
    // and bitmap are read (the object is then open). takeLock: the lock of
    // the handle's path + ".lock" is taken.
    static PartialFile* CreateOnFile(File::Handle* handle, bool startEmpty, bool takeLock);

    bool Read(void* buffer, std::uint64_t offset, std::uint32_t length) override;
    bool WriteChunks(const void* buffer, std::uint64_t offset, std::uint32_t length) override;
    bool FlushMeta() override;
    // Writes the pending bitmap changes to the metadata (FlushMeta under the installer's name).
    bool FlushBitmap() { return FlushMeta(); }
    bool Close() override;
    bool Write(const void* buffer, std::uint64_t offset, std::uint32_t length) override;
    bool Matches(const char* path, std::uint64_t size, std::int32_t identity) override;
    bool HasIdentity(std::int32_t identity) override { return identity == identity_; }
    void OnChunksChanged(std::int32_t first, std::int32_t last) override;

    // Writes the whole meta data (bitmap and trailer); refused without the lock.
    bool RebuildHeader();
    // Sets every chunk present and reports chunks 0 to count - 1.
    void MarkAllLocal();
    bool AreAllChunksLocal() const;
    bool IsOpen() const { return open_; }
    std::int32_t DirtyFirst() const { return dirtyFirst_; }
    std::int32_t DirtyLast() const { return dirtyLast_; }

private:
    friend PartialFile* OpenPartialFileOnStack(File::LayerCell*, const char*, std::uint64_t, std::int32_t,
                                               File::PreallocateOptions*, bool);
    PartialFile(std::uint64_t size, std::int32_t identity, std::string dataPath, File::LayerCell* stack);

    bool LoadMeta();
    bool CreateBitfield(bool full);
    MetaWrite WriteBitmapBytes(std::int32_t first, std::int32_t last);
    bool WriteTrailer(bool flush);
    void ReleaseMissingRanges();
    void BitmapDigest(std::uint8_t out[16]) const;

    File::Handle* data_ = nullptr;
    File::PreallocateOptions options_;
    bool sparse_ = false;
    std::int32_t dirtyFirst_ = -1;
    std::int32_t dirtyLast_ = -1;
    std::uint32_t lastFlushMs_;
    std::uint8_t md5_[16] = {};
    bool open_ = false;
    bool ownsDataFile_ = false;
    bool createdFull_ = false;
};

class SplitPartialFile : public PartialFileCommon {
public:
    ~SplitPartialFile() override;

    bool Read(void* buffer, std::uint64_t offset, std::uint32_t length) override;
    bool WriteChunks(const void* buffer, std::uint64_t offset, std::uint32_t length) override;
    bool FlushMeta() override;
    bool Close() override;
    bool Write(const void* buffer, std::uint64_t offset, std::uint32_t length) override;
    bool Matches(const char* path, std::uint64_t size, std::int32_t identity) override;
    bool HasIdentity(std::int32_t identity) override { return identity == identity_; }

private:
    friend SplitPartialFile* OpenSplitPartialFile(File::LayerCell*, const char*, std::uint64_t, std::int32_t,
                                                  File::PreallocateOptions*);
    SplitPartialFile(std::uint64_t size, std::int32_t identity, std::string dataPath, File::LayerCell* stack);

    File::Handle* data_ = nullptr;
    File::Handle* meta_ = nullptr;
    std::string metaPath_;
};

// Process-wide chunk size of partial files created from now on (16384).
void SetDefaultChunkSize(std::int32_t chunkSize);
std::int32_t GetDefaultChunkSize();

// Opens (creating when needed) the partial file of `path` on the stack below
// the streaming layer; null on failure. `options` may be null; its state
// word 5 (cancelled) stops the open before the next attempt.
PartialFile* OpenPartialFile(const char* path, std::uint64_t size, std::int32_t identity,
                             File::PreallocateOptions* options, bool sparse = false);
PartialFile* OpenPartialFileOnStack(File::LayerCell* stack, const char* path, std::uint64_t size,
                                    std::int32_t identity, File::PreallocateOptions* options, bool sparse);
SplitPartialFile* OpenSplitPartialFile(File::LayerCell* stack, const char* path, std::uint64_t size,
                                       std::int32_t identity, File::PreallocateOptions* options);

// Trailer tests.
bool HasMatchingPTV3Trailer(File::Handle* handle, std::uint64_t size, std::int32_t identity);
bool EndsWithTrailerMagic(File::Handle* handle);
bool HasReadableTrailer(const char* path);
// The trailer of the file at `path` (opened read-only, else read-write).
bool ReadTrailerOfPath(const char* path, Trailer* trailer);
// Bytes [from, to) of the file end in a valid trailer and either describe a
// complete file of size `to`, or a file whose chunk bits are all set.
bool IsWindowComplete(File::Handle* handle, std::uint64_t from, std::uint64_t to);

// How often a lock holder refreshes its ".lock" file's time (20000 ms).
void SetLockRefreshInterval(std::uint32_t milliseconds);
// Waits of the open loop after attempts 1 to 11 (milliseconds).
extern const std::uint32_t kOpenRetrySleeps[11];

}  // namespace Vexmoor::Storage
